import { useEffect, useState } from "react";
import { convertApi } from "../../backend";
import { useNewestAnswer } from "../../lib/newest";
import type { Lookup } from "./rules";

const NONE: Lookup = { state: "none" };

/**
 * Looks a typed coordinate system up `delay` ms after the last keystroke.
 * A newer text cancels the pending lookup, and an answer that arrives after
 * the text changed is dropped, so the line never describes an older text.
 * `settled` is the last answer for whatever text, to show while a newer one is on its way.
 */
export function useCrsLookup(text: string, active: boolean, delay: number): { lookup: Lookup; pending: boolean; settled: Lookup } {
  const [answer, setAnswer] = useState<{ text: string; lookup: Lookup } | null>(null);
  const newest = useNewestAnswer();
  const wanted = active ? text.trim() : "";
  useEffect(() => {
    if (!wanted) return;
    const timer = setTimeout(() => {
      const current = newest.begin();
      convertApi.crsInfo(wanted).then(
        (info) => current() && setAnswer({ text: wanted, lookup: { state: "ok", ...info } }),
        () => current() && setAnswer({ text: wanted, lookup: { state: "bad" } }),
      );
    }, delay);
    return () => {
      newest.drop();
      clearTimeout(timer);
    };
  }, [wanted, delay, newest]);
  const settled = answer?.lookup ?? NONE;
  if (!wanted) return { lookup: NONE, pending: false, settled };
  if (answer?.text !== wanted) return { lookup: NONE, pending: true, settled };
  return { lookup: answer.lookup, pending: false, settled };
}
