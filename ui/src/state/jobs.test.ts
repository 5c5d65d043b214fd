import { beforeEach, describe, expect, it, vi } from "vitest";

type Handler = (p: { job_id: string; phase: string; percent: number }) => void;
const handlers = new Map<string, Handler>();

vi.mock("../backend", () => ({
  convertApi: {
    onProgress: async (jobId: string, h: Handler) => {
      handlers.set(jobId, h);
      return () => handlers.delete(jobId);
    },
  },
  errorText: (e: unknown) => (e instanceof Error ? e.message : String(e)),
}));

const { jobs, runJob } = await import("./jobs");

describe("job runner", () => {
  beforeEach(() => jobs.set({ job: null, outcome: null, error: null }));

  it("shows progress of its own job only, refuses a second start, and ends with the outcome", async () => {
    let finish!: (v: string) => void;
    const first = runJob("bundle", () => new Promise<string>((r) => (finish = r)));
    await vi.waitFor(() => expect(handlers.size).toBe(1));
    const id = jobs.get().job!.id;
    expect(jobs.get().job!.progress).toEqual({ job_id: id, phase: "inspect", percent: 0 });
    expect(await runJob("mbtiles", async () => "second")).toBeUndefined();
    handlers.get(id)!({ job_id: "another", phase: "tiles", percent: 90 });
    expect(jobs.get().job!.progress.percent).toBe(0);
    handlers.get(id)!({ job_id: id, phase: "basemap Ortho", percent: 40 });
    expect(jobs.get().job!.progress.phase).toBe("basemap Ortho");
    finish("/out/b.ketlo");
    expect(await first).toBe("/out/b.ketlo");
    expect(jobs.get()).toEqual({ job: null, outcome: { kind: "bundle", result: "/out/b.ketlo", jobId: id }, error: null });
    expect(handlers.size).toBe(0);
  });

  it("keeps a failure's text until the next start clears it", async () => {
    expect(await runJob("cog", async () => { throw new Error("The output folder is not writable"); })).toBeUndefined();
    expect(jobs.get()).toMatchObject({ job: null, outcome: null, error: "The output folder is not writable" });
    let finish!: (v: number) => void;
    const next = runJob("cog", () => new Promise<number>((r) => (finish = r)));
    await vi.waitFor(() => expect(jobs.get().job).not.toBeNull());
    expect(jobs.get().error).toBeNull();
    finish(1);
    await next;
  });
});
