// The report defaults live in the user's settings: the dialog starts with
// them and saves a newly chosen style there (other settings untouched).

import { settingsStore, updateSettings } from "../../state/settings";
import { isStyleId } from "./catalogue";
import type { Paper } from "./page";

export function readReportDefaults(): { reportStyle: string; reportPaper: Paper } {
  const s = settingsStore.get().settings;
  return { reportStyle: isStyleId(s.reportStyle) ? s.reportStyle : "cards", reportPaper: s.reportPaper };
}

export function saveReportStyle(style: string) {
  updateSettings({ reportStyle: style });
}
