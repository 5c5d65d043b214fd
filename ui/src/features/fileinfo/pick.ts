import { dialogs } from "../../backend";
import { SOURCE_FILTERS } from "../convert/rules";

/** The file to describe, or null when the picker was cancelled or failed. */
export async function pickInfoFile(): Promise<string | null> {
  try {
    return (await dialogs.open({ multiple: false, directory: false, title: "Which file?", filters: SOURCE_FILTERS }))?.[0] ?? null;
  } catch {
    return null;
  }
}
