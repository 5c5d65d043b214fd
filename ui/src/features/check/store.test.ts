import { afterEach, describe, expect, it, vi } from "vitest";
import { surveysApi, type CheckReport } from "../../backend";
import { checkStore, ensureCheck, lookDuplicates, runCheck } from "./store";

const report = (n: number): CheckReport => ({
  findings: [], errors: n, warnings: 0, infos: 0, layers_checked: 1, rows_checked: 1, media_checked: 0, elapsed_ms: 1,
});

afterEach(() => {
  vi.restoreAllMocks();
  checkStore.set({ reports: {}, duplicates: {}, checking: null, looking: null, error: null });
});

describe("check store", () => {
  it("checks an archive once, keeps a failure until tried again, and keeps a newer archive's running mark", async () => {
    const check = vi.spyOn(surveysApi, "check").mockRejectedValueOnce(new Error("Backup is not open"));
    ensureCheck("a");
    await vi.waitFor(() => expect(checkStore.get().error).toEqual({ id: "a", text: "Backup is not open" }));
    ensureCheck("a");
    expect(check).toHaveBeenCalledTimes(1);

    let answerA!: (r: CheckReport) => void;
    check.mockImplementationOnce(() => new Promise((r) => (answerA = r))).mockResolvedValueOnce(report(2));
    const first = runCheck("a");
    expect(checkStore.get().error).toBeNull();
    await runCheck("b");
    checkStore.set({ checking: "c" });
    answerA(report(1));
    await first;
    expect(checkStore.get().checking).toBe("c");
    expect(checkStore.get().reports.a.errors).toBe(1);
    ensureCheck("a");
    expect(check).toHaveBeenCalledTimes(3);
  });

  it("a failed duplicate search reports its text and keeps the previous answer", async () => {
    const prev = { pairs: [], metres: 5, hours: 24, truncated: false };
    checkStore.set({ duplicates: { a: prev } });
    vi.spyOn(surveysApi, "duplicates").mockRejectedValueOnce(new Error("Backup is not open"));
    const onError = vi.fn();
    await lookDuplicates("a", 5, 0, onError);
    expect(onError).toHaveBeenCalledWith("Backup is not open");
    expect(checkStore.get().duplicates.a).toBe(prev);
    expect(checkStore.get().looking).toBeNull();
  });
});
