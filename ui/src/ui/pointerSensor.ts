import { PointerSensor, type PointerSensorProps } from "@dnd-kit/core";

// What the toolkit keeps private and this sensor changes; see `PromptPointerSensor`.
interface SensorInternals {
  detach: () => void;
  documentListeners: { removeAll: () => void };
}

/**
 * The drag toolkit's pointer sensor, except that after a drag it stops only the release's own
 * click, which the page dispatches with the release, in the same task. The toolkit stops every
 * click for 50 ms after a drag: on a busy machine the release and the user's next click are
 * handled back to back, and that click (on a row, a button) was lost.
 */
export class PromptPointerSensor extends PointerSensor {
  constructor(props: PointerSensorProps) {
    super(props);
    const internals = this as unknown as SensorInternals;
    const detach = internals.detach.bind(this);
    internals.detach = () => {
      detach();
      setTimeout(() => internals.documentListeners.removeAll(), 0);
    };
  }
}
