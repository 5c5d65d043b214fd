// The one job runner: at most one long job at a time, its progress read by
// every screen (the status line keeps showing it whichever panel is open).
// A job cannot be cancelled; the back end has no such command.

import { convertApi, errorText, type ConvertProgress } from "../backend";
import type { JobKind } from "../lib/jobs";
import { createStore, useStore } from "./store";

export interface JobState {
  job: { id: string; kind: JobKind; progress: ConvertProgress } | null;
  outcome: { kind: JobKind; result: unknown; jobId: string } | null;
  error: string | null;
}

export const jobs = createStore<JobState>({ job: null, outcome: null, error: null });
export const useJobs = <T,>(pick: (s: JobState) => T): T => useStore(jobs, pick);

/**
 * Runs `work` under a new job id, subscribed to its progress first. Answers
 * the result, or undefined when another job runs or this one failed.
 */
export async function runJob<T>(kind: JobKind, work: (jobId: string) => Promise<T>): Promise<T | undefined> {
  if (jobs.get().job) return undefined;
  const id = crypto.randomUUID();
  jobs.set({ job: { id, kind, progress: { job_id: id, phase: "inspect", percent: 0 } }, outcome: null, error: null });
  let off: (() => void) | null = null;
  try {
    off = await convertApi.onProgress(id, (p) =>
      jobs.set((s) => (s.job?.id === id && p.job_id === id ? { job: { ...s.job, progress: p } } : {})),
    );
    const result = await work(id);
    jobs.set({ outcome: { kind, result, jobId: id } });
    return result;
  } catch (err) {
    jobs.set({ error: errorText(err) });
    return undefined;
  } finally {
    off?.();
    jobs.set({ job: null });
  }
}
