import { describe, expect, it } from "vitest";
import { api, bytes, calls, sent, shell } from "./api.calls";

const noop = () => {};

describe("command groups", () => {
  it.each(calls)("%s", async (_name, call, command, args) => {
    sent.length = 0;
    await call();
    expect(sent).toEqual([{ invoke: command, args }]);
  });

  it("saveFile sends the bytes as the body and the encoded path as x-path", async () => {
    sent.length = 0;
    await api.systemApi.saveFile("/home/ana/Report 1/ä#.pdf", bytes);
    expect(sent).toEqual([
      {
        invoke: "save_file",
        args: bytes,
        options: { headers: { "x-path": "%2Fhome%2Fana%2FReport%201%2F%C3%A4%23.pdf" } },
      },
    ]);
  });

  it("reveal sends each path of a list in order", async () => {
    sent.length = 0;
    await shell.reveal(["/a", "/b"]);
    expect(sent).toEqual([
      { invoke: "__shell/reveal", args: { path: "/a" } },
      { invoke: "__shell/reveal", args: { path: "/b" } },
    ]);
  });

  it.each<[string, () => unknown, string, object]>([
    ["convertApi.onProgress", () => api.convertApi.onProgress("j", noop), "convert:progress", { jobId: "j" }],
    ["mapLayersApi.onPrepareProgress", () => api.mapLayersApi.onPrepareProgress("j", noop), "raster:progress", { jobId: "j" }],
    ["mapLayersApi.onVectorOpen", () => api.mapLayersApi.onVectorOpen("/v.shp", noop), "vector:open", { path: "/v.shp" }],
    ["downloadsApi.onProgress", () => api.downloadsApi.onProgress("j", noop), "download:progress", { jobId: "j" }],
  ])("%s subscribes with its filter", async (_name, call, event, filter) => {
    sent.length = 0;
    await call();
    expect(sent).toEqual([{ subscribe: event, filter }]);
  });

  // That the methods reach every command of the back end's table is held in
  // contract.test.ts, against the table the build writes.
  it("the tables cover every method of the client", () => {
    const covered = new Set([
      ...calls.map(([name]) => name.split(",")[0]),
      "systemApi.saveFile",
      "convertApi.onProgress",
      "mapLayersApi.onPrepareProgress",
      "mapLayersApi.onVectorOpen",
      "downloadsApi.onProgress",
    ]);
    const methods = Object.entries(api).flatMap(([group, fns]) =>
      Object.keys(fns).map((m) => `${group}.${m}`),
    );
    expect(methods.filter((m) => !covered.has(m))).toEqual([]);
  });
});
