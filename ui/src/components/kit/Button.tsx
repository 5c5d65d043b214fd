import type { ButtonHTMLAttributes } from "react";
import "./kit.css";

type Look = "primary" | "secondary" | "ghost" | "destructive";

export function Button({ look = "secondary", className, ...rest }: ButtonHTMLAttributes<HTMLButtonElement> & { look?: Look }) {
  return <button {...rest} className={`kit-button kit-button--${look}` + (className ? ` ${className}` : "")} />;
}
