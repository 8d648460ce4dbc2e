import { forwardRef, type ButtonHTMLAttributes } from "react";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  /** Text for the tooltip and for assistive technology when they are the same. */
  label?: string;
}

/** The interface's quiet button; its title and accessible name default to `label`. */
export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { label, className, type = "button", title, ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      title={title ?? label}
      aria-label={rest["aria-label"] ?? label}
      className={className ? `button-base ${className}` : "button-base"}
      {...rest}
    />
  );
});
