// What every dialog does alike: Escape closes it, and the focus goes back to
// whatever had it when the dialog opened.
import { useEffect, useState } from "react";

/** Escape closes unless `busy`; while the dialog shows, the key is its alone (even when busy). */
export function useEscape(busy: boolean, close: () => void) {
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      e.preventDefault();
      if (!busy) close();
    };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  }, [busy, close]);
}

/**
 * Gives the focus back to what had it when the dialog opened. It is taken
 * while rendering: by the time an effect runs, a field inside may have it.
 */
export function useFocusReturn() {
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));
  useEffect(() => () => {
    if (opener?.isConnected) opener.focus();
  }, [opener]);
}
