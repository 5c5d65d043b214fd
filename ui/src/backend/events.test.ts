import { describe, expect, it, vi } from "vitest";
import { EventHub, installNativeEvents, matchesFilter, serverSentEvents, type EventStream } from "./events";

describe("matchesFilter", () => {
  it.each<[string, unknown, object, boolean]>([
    ["its own job", { job_id: "j1", phase: "tiles", percent: 5 }, { jobId: "j1" }, true],
    ["another job", { job_id: "j2", phase: "tiles", percent: 5 }, { jobId: "j1" }, false],
    ["a vector:open event under a job filter", { path: "/d/a.shp", phase: "reading" }, { jobId: "j1" }, false],
    ["its own file", { path: "/d/a.shp", phase: "reading" }, { path: "/d/a.shp" }, true],
    ["a file differing in letter case", { path: "/d/A.shp", phase: "reading" }, { path: "/d/a.shp" }, false],
    ["a job event under a path filter", { job_id: "j1", percent: 5 }, { path: "/d/a.shp" }, false],
    ["a payload that is no object", null, { jobId: "j1" }, false],
  ])("%s", (_name, payload, filter, expected) => {
    expect(matchesFilter(payload, filter as { jobId: string })).toBe(expected);
  });
});

describe("event delivery", () => {
  it("native events reach matching listeners until they unsubscribe", () => {
    const hub = new EventHub();
    const page: { __ostramereEvent?: (name: string, payload: unknown) => void } = {};
    installNativeEvents(page, hub);
    const mine = vi.fn();
    const other = vi.fn();
    const stop = hub.listen("convert:progress", { jobId: "j1" }, mine);
    hub.listen("convert:progress", { jobId: "j2" }, other);

    page.__ostramereEvent!("convert:progress", { job_id: "j1", phase: "tiles", percent: 40 });
    page.__ostramereEvent!("raster:progress", { job_id: "j1", percent: 10 });
    stop();
    stop();
    page.__ostramereEvent!("convert:progress", { job_id: "j1", phase: "done", percent: 100 });

    expect(mine.mock.calls).toEqual([[{ job_id: "j1", phase: "tiles", percent: 40 }]]);
    expect(other).not.toHaveBeenCalled();
    expect(hub.listenerCount("convert:progress")).toBe(1);
  });

  it("a throwing handler does not keep the event from the others", () => {
    const hub = new EventHub();
    const after = vi.fn();
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    hub.listen("raster:progress", { jobId: "j" }, () => {
      throw new Error("screen bug");
    });
    hub.listen("raster:progress", { jobId: "j" }, after);
    hub.emit("raster:progress", { job_id: "j", percent: 1 });
    expect(after).toHaveBeenCalledOnce();
    quiet.mockRestore();
  });

  it("the test host stream is listened to per event name while someone listens", () => {
    const listeners = new Map<string, (ev: MessageEvent) => void>();
    const stream: EventStream = {
      addEventListener: (type, fn) => listeners.set(type, fn),
      removeEventListener: (type, fn) => listeners.get(type) === fn && listeners.delete(type),
    };
    const hub = new EventHub(serverSentEvents(stream));
    const seen = vi.fn();
    const stopA = hub.listen("download:progress", { jobId: "d" }, seen);
    const stopB = hub.listen("download:progress", { jobId: "d" }, seen);
    expect([...listeners.keys()]).toEqual(["download:progress"]);

    listeners.get("download:progress")!({ data: '{"job_id":"d","bytes":10,"total":null}' } as MessageEvent);
    expect(seen).toHaveBeenCalledTimes(2);
    expect(seen).toHaveBeenCalledWith({ job_id: "d", bytes: 10, total: null });

    stopA();
    expect(listeners.size).toBe(1);
    stopB();
    expect(listeners.size).toBe(0);
  });
});
