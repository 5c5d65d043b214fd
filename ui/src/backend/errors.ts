/**
 * The text shown for any failure. Back-end failures arrive as their sentence
 * and are shown unchanged.
 */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error !== null && typeof error === "object") {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string") return message;
  }
  try {
    const json = JSON.stringify(error);
    if (typeof json === "string") return json;
  } catch {
    // cyclic or holding a bigint: fall through to the plain conversion
  }
  return String(error);
}
