import { useEffect, useState } from "react";
import { convertApi } from "../../backend";
import type { Lookup } from "./rules";

/**
 * Looks a typed coordinate system up `delay` ms after the last keystroke.
 * A newer text cancels the pending lookup, and an answer that arrives after
 * the text changed is dropped, so the line never describes an older text.
 */
export function useCrsLookup(text: string, active: boolean, delay: number): { lookup: Lookup; pending: boolean } {
  const [answer, setAnswer] = useState<{ text: string; lookup: Lookup } | null>(null);
  const wanted = active ? text.trim() : "";
  useEffect(() => {
    if (!wanted) return;
    let live = true;
    const timer = setTimeout(() => {
      convertApi.crsInfo(wanted).then(
        (info) => live && setAnswer({ text: wanted, lookup: { state: "ok", input: info.input, name: info.name, code: info.code, units: info.units } }),
        () => live && setAnswer({ text: wanted, lookup: { state: "bad" } }),
      );
    }, delay);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [wanted, delay]);
  if (!wanted) return { lookup: { state: "none" }, pending: false };
  if (answer?.text !== wanted) return { lookup: { state: "none" }, pending: true };
  return { lookup: answer.lookup, pending: false };
}
