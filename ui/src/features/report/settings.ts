// The report defaults kept in the page's settings record: the dialog starts
// with them and saves a newly chosen style. Other keys of the record are kept
// as they are; storage that fails only loses the preference.

import { readLocal, writeLocal } from "../../app/storage";
import { isStyleId } from "./catalogue";
import type { Paper } from "./page";

const KEY = "ostramere.settings";
const PAPERS = ["a4", "legal", "a3"];

function record(): Record<string, unknown> {
  try {
    const v = JSON.parse(readLocal(KEY) ?? "{}");
    return v && typeof v === "object" && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

export function readReportDefaults(): { reportStyle: string; reportPaper: Paper } {
  const r = record();
  return {
    reportStyle: isStyleId(r.reportStyle) ? r.reportStyle : "cards",
    reportPaper: typeof r.reportPaper === "string" && PAPERS.includes(r.reportPaper) ? (r.reportPaper as Paper) : "a4",
  };
}

export function saveReportStyle(style: string) {
  writeLocal(KEY, JSON.stringify({ ...record(), reportStyle: style }));
}
