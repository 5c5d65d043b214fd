import { describe, expect, it } from "vitest";
import { EventHub } from "./events";
import { readHostMarker } from "./host";
import { createTransport, type FetchLike } from "./transport";

interface Seen {
  url: string;
  method?: string;
  headers: Record<string, string>;
  body: unknown;
}

function channel(reply: (seen: Seen) => Response | Promise<Response>, token?: string) {
  const seen: Seen[] = [];
  const fetch: FetchLike = async (url, init) => {
    const s = { url, method: init.method, headers: init.headers as Record<string, string>, body: init.body };
    seen.push(s);
    return reply(s);
  };
  return { seen, t: createTransport({ fetch, events: new EventHub(), token }) };
}

const answer = (status: number, body: string) => () => new Response(body === "" ? null : body, { status });

describe("command requests", () => {
  it("JSON arguments go as a same-origin POST with a JSON body, {} when none", async () => {
    const { seen, t } = channel(answer(200, "null"));
    await t.invoke("app_info");
    await t.invoke("open_backup", { path: "/d/s.ketlo" });
    expect(seen).toEqual([
      { url: "/ipc/app_info", method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" },
      {
        url: "/ipc/open_backup",
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: '{"path":"/d/s.ketlo"}',
      },
    ]);
  });

  it("raw bytes go as the body with their headers, and the test host's token rides along", async () => {
    const { seen, t } = channel(answer(200, "3"), "tok-1");
    const bytes = new Uint8Array([7, 8, 9]);
    expect(await t.invoke("save_file", bytes, { headers: { "x-path": "%2Fa%20b" } })).toBe(3);
    expect(seen[0].url).toBe("/ipc/save_file");
    expect(seen[0].body).toBe(bytes);
    expect(seen[0].headers).toEqual({
      "x-path": "%2Fa%20b",
      "Content-Type": "application/octet-stream",
      "x-ostramere-token": "tok-1",
    });
  });
});

describe("command replies", () => {
  it.each<[string, () => Response | Promise<Response>, "resolves" | "rejects", unknown]>([
    ["a JSON value", answer(200, '{"id":"b1","layers":[]}'), "resolves", { id: "b1", layers: [] }],
    ["null", answer(200, "null"), "resolves", null],
    ["an empty body as null", answer(200, ""), "resolves", null],
    ["a failure sentence", answer(400, '"Backup is not open"'), "rejects", "Backup is not open"],
    ["a failure with another status", answer(500, '"Task failed: task 3 panicked"'), "rejects", "Task failed: task 3 panicked"],
    ["a failure body that is not JSON", answer(502, "Bad Gateway"), "rejects", "Bad Gateway"],
    ["a failure without body", answer(500, ""), "rejects", "The back end answered HTTP 500 without a message"],
    ["a 200 that is not JSON", answer(200, "<html>"), "rejects", "The back end's answer to cmd is not JSON"],
    ["a 204 is no success", answer(204, ""), "rejects", "The back end answered HTTP 204 without a message"],
    ["a network failure as its message", () => Promise.reject(new TypeError("Load failed")), "rejects", "Load failed"],
  ])("%s", async (_name, reply, outcome, expected) => {
    const { t } = channel(reply);
    if (outcome === "resolves") await expect(t.invoke("cmd", {})).resolves.toEqual(expected);
    else await expect(t.invoke("cmd", {})).rejects.toBe(expected);
  });
});

describe("host marker", () => {
  const doc = (html: string) => ({
    querySelector: (sel: string) => {
      if (sel !== 'meta[name="ostramere-host"]' || html === "") return null;
      const attrs = Object.fromEntries([...html.matchAll(/([\w-]+)="([^"]*)"/g)].map((m) => [m[1], m[2]]));
      return { getAttribute: (n: string) => attrs[n] ?? null } as unknown as Element;
    },
  });

  it.each([
    ["no marker: the desktop window", "", null],
    [
      "token and scheme base",
      'name="ostramere-host" content="abc" data-scheme-base="http://127.0.0.1:5000/s"',
      { token: "abc", schemeBase: "http://127.0.0.1:5000/s" },
    ],
    ["token alone", 'name="ostramere-host" content="abc"', { token: "abc", schemeBase: null }],
  ])("%s", (_name, html, expected) => {
    expect(readHostMarker(doc(html))).toEqual(expected);
  });
});
