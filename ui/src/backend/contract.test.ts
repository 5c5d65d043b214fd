/// <reference types="node" />
// Holds the client against the back end's own command table, which the build
// writes to <build>/generated/commands.json from the dispatcher: every
// command the client sends must be in the table with exactly its argument
// keys, in reading order and of the declared kinds, and every command of the
// table must be reachable from the client; and the reply types (replies.ts)
// must be exactly what the table's reply shapes give. A key renamed on one
// side only fails here.
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { REPLIES_FILE, replyTypeProblems, type ReplyTable } from "../../tools/reply-types.mjs";
import { api, bytes, calls, sent } from "./api.calls";

type ArgKind = "string" | "integer" | "number" | "boolean" | "array" | "record" | "bytes";
interface TableArg {
  key: string;
  kind: ArgKind;
  optional: boolean;
}
interface TableCommand {
  name: string;
  class: "inline" | "sync" | "async";
  args: TableArg[];
}
interface SentCall {
  command: string;
  args: unknown;
}

function isBytes(value: unknown): boolean {
  return value instanceof Uint8Array || value instanceof ArrayBuffer;
}

function kindOf(value: unknown): string {
  if (isBytes(value)) return "bytes";
  if (Array.isArray(value)) return "array";
  if (value === null) return "null";
  if (typeof value === "number") return Number.isInteger(value) ? "integer" : "number";
  if (typeof value === "object") return "record";
  return typeof value;
}

function fits(arg: TableArg, value: unknown): boolean {
  if (value === null || value === undefined) return arg.optional;
  const kind = kindOf(value);
  if (arg.kind === "number") return kind === "number" || kind === "integer";
  // The record reader takes a record in its object or its array form.
  if (arg.kind === "record") return kind === "record" || kind === "array";
  return kind === arg.kind;
}

/** Every way the calls differ from the table, one sentence each. */
export function contractProblems(table: TableCommand[], calls: SentCall[]): string[] {
  const problems: string[] = [];
  const byName = new Map(table.map((c) => [c.name, c]));
  for (const { command, args } of calls) {
    if (command.startsWith("__shell/")) continue; // answered by the transport, not the dispatcher
    const entry = byName.get(command);
    if (!entry) {
      problems.push(`The client sends "${command}", which the command table does not have.`);
      continue;
    }
    const expected = entry.args.map((a) => a.key);
    if (args === undefined) {
      if (expected.length > 0) problems.push(`"${command}" is sent without arguments; the table reads ${expected.join(", ")}.`);
      continue;
    }
    if (isBytes(args)) {
      if (entry.args.length !== 1 || entry.args[0].kind !== "bytes") {
        problems.push(`"${command}" is sent as raw bytes; the table reads ${expected.join(", ") || "no arguments"}.`);
      }
      continue;
    }
    const record = args as Record<string, unknown>;
    const keys = Object.keys(record);
    for (const key of keys) {
      if (!expected.includes(key)) problems.push(`"${command}" sends key "${key}", which the table does not read.`);
    }
    for (const arg of entry.args) {
      if (!keys.includes(arg.key)) {
        problems.push(`"${command}" leaves out key "${arg.key}".`);
      } else if (!fits(arg, record[arg.key])) {
        problems.push(
          `"${command}" sends "${arg.key}" as ${kindOf(record[arg.key])}; the table reads ${arg.optional ? "an optional " : ""}${arg.kind}.`,
        );
      }
    }
    const common = keys.filter((k) => expected.includes(k));
    const ordered = expected.filter((k) => keys.includes(k));
    if (common.join() !== ordered.join()) {
      problems.push(`"${command}" sends its keys as ${common.join(", ")}; the table reads them as ${ordered.join(", ")}.`);
    }
  }
  const reached = new Set(calls.map((c) => c.command));
  for (const { name } of table) {
    if (!reached.has(name)) problems.push(`No client method sends "${name}".`);
  }
  // Several calls of one command would repeat the same sentence.
  return [...new Set(problems)];
}

// The build folder as scripts/test.sh names it, else build/ beside ui/.
const buildDir = process.env.OSTRAMERE_BUILD_DIR
  ? resolve(process.env.OSTRAMERE_BUILD_DIR)
  : fileURLToPath(new URL("../../../build", import.meta.url));
const tablePath = resolve(buildDir, "generated/commands.json");
// Where a build is promised (CI, or a build folder named by the caller), a
// missing table is a failure; a bare `npm test` before any build says why it
// skips.
const required = Boolean(process.env.CI) || Boolean(process.env.OSTRAMERE_BUILD_DIR);
const present = existsSync(tablePath);

async function clientCalls(): Promise<SentCall[]> {
  sent.length = 0;
  for (const [, call] of calls) await call();
  await api.systemApi.saveFile("/r.pdf", bytes);
  return sent.flatMap((s) => ("invoke" in s ? [{ command: s.invoke, args: s.args }] : []));
}

describe("the client against the command table", () => {
  if (!present && required) {
    it(`finds the command table at ${tablePath}`, () => {
      expect.fail(`${tablePath} is missing: build first (scripts/build.sh writes it).`);
    });
    return;
  }
  if (!present) {
    it.skip(`needs ${tablePath}: build first (scripts/build.sh writes it)`, () => {});
    return;
  }
  const table = (JSON.parse(readFileSync(tablePath, "utf8")) as { commands: TableCommand[] }).commands;

  it("sends every command with exactly the table's argument keys and kinds", async () => {
    expect(table.length).toBeGreaterThan(0);
    expect(contractProblems(table, await clientCalls())).toEqual([]);
  });

  // The same check over a copy of the table changed on purpose: each change
  // must be caught, so the check above cannot pass by checking nothing.
  it.each<[string, (t: TableCommand[]) => void, string[]]>([
    [
      "a renamed argument key",
      (t) => {
        t.find((c) => c.name === "query_rows")!.args.find((a) => a.key === "query")!.key = "rowQuery";
      },
      [`"query_rows" sends key "query", which the table does not read.`, `"query_rows" leaves out key "rowQuery".`],
    ],
    [
      "a changed kind",
      (t) => {
        t.find((c) => c.name === "get_row")!.args.find((a) => a.key === "fid")!.kind = "string";
      },
      [`"get_row" sends "fid" as integer; the table reads string.`],
    ],
    [
      "an argument that became required",
      (t) => {
        t.find((c) => c.name === "set_data_folder")!.args[0].optional = false;
      },
      [`"set_data_folder" sends "path" as null; the table reads string.`],
    ],
    [
      "a changed reading order",
      (t) => {
        t.find((c) => c.name === "layer_slug")!.args.reverse();
      },
      [`"layer_slug" sends its keys as name, taken; the table reads them as taken, name.`],
    ],
    [
      "a renamed command",
      (t) => {
        t.find((c) => c.name === "list_media")!.name = "list_medias";
      },
      [`The client sends "list_media", which the command table does not have.`, `No client method sends "list_medias".`],
    ],
  ])("catches %s", async (_what, change, problems) => {
    const copy = structuredClone(table);
    change(copy);
    expect(contractProblems(copy, await clientCalls())).toEqual(problems);
  });
});

describe("the reply types against the command table", () => {
  if (!present) {
    it.skip(`needs ${tablePath}: build first (scripts/build.sh writes it)`, () => {});
    return;
  }
  const table = JSON.parse(readFileSync(tablePath, "utf8")) as ReplyTable;
  const written = readFileSync(REPLIES_FILE, "utf8");

  it("replies.ts is exactly what the table's reply shapes give", () => {
    expect(replyTypeProblems(table, written)).toEqual([]);
  });

  const record = (t: ReplyTable, name: string) => t.records.find((r) => r.name === name)!;
  // The same check over a copy of the table changed on purpose, as a back
  // end changed on one side only would be.
  it.each<[string, (t: ReplyTable) => void, string, string]>([
    [
      "a renamed key",
      (t) => {
        record(t, "DownloadProgress").fields[1].key = "received";
      },
      '"  bytes: Integer;"',
      '"  received: Integer;"',
    ],
    [
      "a changed kind",
      (t) => {
        record(t, "DownloadProgress").fields[1].type = "number";
      },
      '"  bytes: Integer;"',
      '"  bytes: number;"',
    ],
    [
      "a key that became nullable",
      (t) => {
        record(t, "ConvertProgress").fields[1].type = { nullable: "string" };
      },
      '"  phase: string;"',
      '"  phase: string | null;"',
    ],
    [
      "a key that may now be absent",
      (t) => {
        record(t, "ConvertProgress").fields[1].optional = true;
      },
      '"  phase: string;"',
      '"  phase?: string;"',
    ],
    [
      "a changed key order",
      (t) => {
        record(t, "RasterProgress").fields.reverse();
      },
      '"  job_id: string;"',
      '"  percent: Integer;"',
    ],
    [
      "a dropped key",
      (t) => {
        record(t, "DownloadProgress").fields.splice(2, 1);
      },
      '"  total: Integer | null;"',
      '"}"',
    ],
    [
      "a changed reply",
      (t) => {
        t.commands.find((c) => c.name === "list_media")!.reply = "string";
      },
      "list_media: ",
      '"  list_media: string;"',
    ],
  ])("catches %s", (_what, change, found, given) => {
    const copy = structuredClone(table);
    change(copy);
    const problems = replyTypeProblems(copy, written);
    expect(problems).toHaveLength(1);
    expect(problems[0]).toContain(found);
    expect(problems[0]).toContain(`where the command table gives ${given}`);
  });
});
