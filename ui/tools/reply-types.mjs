// Writes the page's reply types from the back end's command table (the build
// writes it to <build>/generated/commands.json): every record a reply or an
// event payload holds, each command's reply and each event's payload. The
// file it writes, src/backend/replies.ts, is kept in git so the page builds
// without the back end; the contract test fails when it is not exactly what
// the table gives.
//
//   node tools/reply-types.mjs            (npm run replies)
//
// reads the table from $OSTRAMERE_BUILD_DIR/generated/commands.json, else
// from ../build beside ui/.
import { readFileSync, renameSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const REPLIES_FILE = fileURLToPath(new URL("../src/backend/replies.ts", import.meta.url));

export function tablePath() {
  const build = process.env.OSTRAMERE_BUILD_DIR
    ? resolve(process.env.OSTRAMERE_BUILD_DIR)
    : fileURLToPath(new URL("../../build", import.meta.url));
  return resolve(build, "generated/commands.json");
}

const SCALARS = {
  string: "string",
  integer: "Integer",
  number: "number",
  boolean: "boolean",
  null: "null",
  json: "Json",
};

function typeText(type) {
  if (typeof type === "string") {
    if (!(type in SCALARS)) throw new Error(`The table names an unknown kind ${JSON.stringify(type)}.`);
    return SCALARS[type];
  }
  if ("nullable" in type) return `${typeText(type.nullable)} | null`;
  if ("enum" in type) return type.enum.map((name) => JSON.stringify(name)).join(" | ");
  if ("union" in type) return type.union.map(typeText).join(" | ");
  if ("array" in type) {
    const item = typeText(type.array);
    return item.includes(" | ") ? `(${item})[]` : `${item}[]`;
  }
  if ("tuple" in type) return `[${type.tuple.map(typeText).join(", ")}]`;
  if ("map" in type) return `Record<string, ${typeText(type.map)}>`;
  if ("record" in type) return type.record;
  throw new Error(`The table names an unknown shape ${JSON.stringify(type)}.`);
}

const keyText = (key) => (/^[A-Za-z_$][A-Za-z0-9_$]*$/.test(key) ? key : JSON.stringify(key));

/** The text of replies.ts for a command table. */
export function renderReplyTypes(table) {
  const out = [
    "// Written by ui/tools/reply-types.mjs from the back end's command table:",
    "// run `npm run replies` after a build that changed a reply. Do not edit.",
    "",
    "export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };",
    "",
    "/** A whole number on the wire. */",
    "export type Integer = number;",
  ];
  for (const record of table.records) {
    out.push("", `export interface ${record.name} {`);
    for (const field of record.fields) {
      out.push(`  ${keyText(field.key)}${field.optional ? "?" : ""}: ${typeText(field.type)};`);
    }
    out.push("}");
  }
  out.push("", "/** What each command replies. */", "export interface CommandReplies {");
  for (const command of table.commands) out.push(`  ${keyText(command.name)}: ${typeText(command.reply)};`);
  out.push("}", "", "/** What each event carries. */", "export interface EventPayloads {");
  for (const event of table.events) out.push(`  ${keyText(event.name)}: ${typeText(event.payload)};`);
  out.push("}", "");
  return out.join("\n");
}

/**
 * How the file differs from what the table gives: none, or one sentence
 * naming the first line that differs.
 */
export function replyTypeProblems(table, text) {
  const want = renderReplyTypes(table).split("\n");
  const have = text.split("\n");
  for (let i = 0; i < Math.max(want.length, have.length); i++) {
    if (want[i] === have[i]) continue;
    const shown = (line) => (line === undefined ? "the end of the file" : JSON.stringify(line));
    return [
      `replies.ts line ${i + 1} reads ${shown(have[i])} where the command table gives ${shown(want[i])}: ` +
        "run `npm run replies` after a build.",
    ];
  }
  return [];
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const table = JSON.parse(readFileSync(tablePath(), "utf8"));
  const part = `${REPLIES_FILE}.part`;
  writeFileSync(part, renderReplyTypes(table));
  renameSync(part, REPLIES_FILE);
}
