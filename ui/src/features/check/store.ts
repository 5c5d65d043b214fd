// The check answers, kept per archive id for as long as the program runs:
// an archive opened again gets a new id and is checked anew.

import { errorText, surveysApi, type CheckReport, type DuplicateSearch } from "../../backend";
import { createStore, useStore } from "../../state/store";

export interface CheckState {
  reports: Record<string, CheckReport>;
  duplicates: Record<string, DuplicateSearch>;
  /** The archive under check, and the one being searched for duplicates. */
  checking: string | null;
  looking: string | null;
  /** One check error: a report stays missing until "Try again". */
  error: { id: string; text: string } | null;
}

export const checkStore = createStore<CheckState>({ reports: {}, duplicates: {}, checking: null, looking: null, error: null });

export const useCheck = <T,>(pick: (s: CheckState) => T): T => useStore(checkStore, pick);

/** Runs the check unless a report, a running check or an error already stands for this archive. */
export function ensureCheck(id: string) {
  const s = checkStore.get();
  if (s.reports[id] || s.checking === id || s.error?.id === id) return;
  void runCheck(id);
}

export async function runCheck(id: string) {
  checkStore.set({ checking: id, error: null });
  try {
    const report = await surveysApi.check(id);
    checkStore.set((s) => ({ reports: { ...s.reports, [id]: report } }));
  } catch (e) {
    checkStore.set({ error: { id, text: errorText(e) } });
  } finally {
    // A check of another archive may have started meanwhile: leave its mark.
    checkStore.set((s) => (s.checking === id ? { checking: null } : {}));
  }
}

/** Looks for duplicates; a failure goes to `onError` and keeps the previous answer. */
export async function lookDuplicates(id: string, metres: number, hours: number, onError: (text: string) => void) {
  checkStore.set({ looking: id });
  try {
    const answer = await surveysApi.duplicates(id, metres, hours);
    checkStore.set((s) => ({ duplicates: { ...s.duplicates, [id]: answer } }));
  } catch (e) {
    onError(errorText(e));
  } finally {
    checkStore.set((s) => (s.looking === id ? { looking: null } : {}));
  }
}
