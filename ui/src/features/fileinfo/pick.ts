import { dialogs } from "../../backend";
import { ANY_DATA_FILTERS } from "../../lib/opening";

/** The file to describe, or null when the picker was cancelled or failed. */
export async function pickInfoFile(): Promise<string | null> {
  try {
    return (await dialogs.open({ multiple: false, directory: false, title: "Which file?", filters: ANY_DATA_FILTERS }))?.[0] ?? null;
  } catch {
    return null;
  }
}
