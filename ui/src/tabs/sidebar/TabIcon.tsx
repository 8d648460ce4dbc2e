import { Globe, LoaderCircle, Sparkles } from "lucide-react";
import type { TabState } from "../../bridge/types";
import { useSidebarActions } from "./sidebarActions";
import { Icon } from "../../ui/Icon";
import { useTabRowState } from "./tabRowStates";

export function TabIcon({ tab }: { tab: TabState }) {
  const { image } = useTabRowState(tab.id);
  const { forgetTabImage } = useSidebarActions();
  if (tab.loading) {
    return (
      <span className="tab-icon is-loading">
        <Icon icon={LoaderCircle} size={14} />
      </span>
    );
  }
  if (image) {
    return (
      <span className="tab-icon">
        <img src={image} alt="" width={14} height={14} onError={() => forgetTabImage(tab.id)} />
      </span>
    );
  }
  return (
    <span className="tab-icon">
      <Icon icon={tab.url ? Globe : Sparkles} size={14} />
    </span>
  );
}
