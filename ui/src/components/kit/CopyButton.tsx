import { Check, Copy } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import "./kit.css";

interface Props {
  /** The text, computed when clicked (may be asynchronous). */
  text: () => string | Promise<string>;
  label?: string;
  title?: string;
  onError?(err: unknown): void;
}

/** Copies to the clipboard; reads "Copied" or "Could not copy" for 1.6 seconds. */
export function CopyButton({ text, label = "Copy", title, onError }: Props) {
  const [shown, setShown] = useState<"idle" | "ok" | "failed">("idle");
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const click = async () => {
    let ok = true;
    try {
      await navigator.clipboard.writeText(await text());
    } catch (err) {
      ok = false;
      onError?.(err);
    }
    setShown(ok ? "ok" : "failed");
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setShown("idle"), 1600);
  };
  return (
    <button className="kit-button kit-button--ghost kit-copy" title={title ?? label} onClick={() => void click()}>
      {shown === "ok" ? <Check size={13} aria-hidden /> : <Copy size={13} aria-hidden />}
      {shown === "ok" ? "Copied" : shown === "failed" ? "Could not copy" : label}
    </button>
  );
}
