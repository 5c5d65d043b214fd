// Which attributes of a survey object are shown and how: system columns,
// id-like values, metric columns, and the metadata rows ("Surveyor",
// "Captured", "Last edited"…) made from system columns.

export const SYSTEM_COLUMNS = new Set([
  "id", "fid", "geom", "geometry", "device_id", "survey_id", "object_id", "surveyor", "surveyor_ref", "surveyor_id",
  "surveyor_name", "phone_model", "accuracy", "created_at", "captured_at", "updated_at", "delivered_at", "delivery_id",
  "object_uid", "survey_uid", "edited_at", "edited_by", "edited_source", "edited_clock", "row_version", "session_id",
  "layer_id", "custom_attributes", "thumbnail_base64", "photo_path", "video_path",
]);

export const FORM_MARKERS = [
  "device_id", "survey_id", "object_id", "object_uid", "survey_uid", "surveyor_ref", "edited_clock", "row_version", "delivery_id",
];

const METRIC = new Set(["accuracy", "altitude", "speed", "heading", "avg_speed_ms", "avg_accuracy", "total_distance_meters"]);

export function isIdLike(value: unknown): boolean {
  if (typeof value !== "string") return false;
  const t = value.trim();
  return /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(t) || /^[0-9a-f]{24,}$/i.test(t);
}

/** For a survey form layer: declared columns show, system columns hide, others unless id-like. */
export function attributeShown(column: string, value: unknown, declared: ReadonlySet<string>): boolean {
  if (declared.has(column)) return true;
  if (SYSTEM_COLUMNS.has(column)) return false;
  return !isIdLike(value);
}

/** A finite number in a metric column gets one decimal; everything else its text. */
export function valueText(column: string, value: unknown): string {
  if (typeof value === "number" && Number.isFinite(value) && METRIC.has(column.toLowerCase())) return value.toFixed(1);
  if (value === null || value === undefined) return "";
  return typeof value === "object" ? JSON.stringify(value) : String(value);
}

/** The card's value texts: metric rule, whole numbers as they are, at most three decimals, yes/no, 80 characters. */
export function cardValue(column: string, value: unknown): string {
  if (typeof value === "number" && Number.isFinite(value) && METRIC.has(column.toLowerCase())) return value.toFixed(1);
  if (typeof value === "number") {
    return Number.isInteger(value) ? String(value) : value.toLocaleString(undefined, { maximumFractionDigits: 3 });
  }
  if (typeof value === "boolean") return value ? "yes" : "no";
  const t = String(value);
  return t.length > 80 ? t.slice(0, 79) + "…" : t;
}

const text = (v: unknown): string => (typeof v === "string" ? v.trim() : typeof v === "number" ? String(v) : "");

export function archivePhone(device: string | null | undefined): string | null {
  const d = (device ?? "").trim();
  if (!d || /^unknown/i.test(d) || d.endsWith("(server)")) return null;
  return d;
}

const dateTime = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" });
const parse = (v: string) => {
  const t = Date.parse(v);
  return Number.isFinite(t) ? t : null;
};

export interface MetaRow {
  key: string;
  label: string;
  value: string;
}

/** The metadata rows of an object; a declared field never feeds one. */
export function metadataRows(
  props: Record<string, unknown>,
  opts: { archivePhone?: string | null; archiveSurveyor?: string | null; captured?: boolean; declared?: ReadonlySet<string> },
): MetaRow[] {
  const declared = opts.declared ?? new Set<string>();
  const get = (k: string) => (declared.has(k) ? "" : text(props[k]));
  const rows: MetaRow[] = [];
  const noDevice = !("device_id" in props);
  const surveyor = get("surveyor") || get("surveyor_name") || (noDevice ? (opts.archiveSurveyor ?? "") : "");
  if (surveyor && !isIdLike(surveyor)) rows.push({ key: "__surveyor", label: "Surveyor", value: surveyor });
  const staff = get("surveyor_ref");
  if (staff && !isIdLike(staff)) rows.push({ key: "__staff", label: "Staff number", value: staff });
  const phone = get("phone_model") || (noDevice ? (opts.archivePhone ?? "") : "");
  if (phone && !isIdLike(phone)) rows.push({ key: "__phone", label: "Phone", value: phone });
  const capturedText = get("captured_at") || get("created_at");
  const captured = capturedText ? parse(capturedText) : null;
  if (opts.captured && captured !== null) rows.push({ key: "__captured", label: "Captured", value: dateTime.format(captured) });
  const editedText = get("edited_at");
  const edited = editedText ? parse(editedText) : null;
  if (edited !== null) {
    const source = get("edited_source");
    const deliveredText = get("delivered_at");
    const delivered = deliveredText ? parse(deliveredText) : null;
    const isDelivery = source !== "desk" && delivered !== null && Math.abs(edited - delivered) <= 120_000;
    const nearCapture = captured !== null && Math.abs(edited - captured) <= 60_000;
    if (!isDelivery && !nearCapture) {
      const by = get("edited_by");
      const parts = [dateTime.format(edited)];
      if (by && !isIdLike(by) && by !== surveyor) parts.push(`by ${by}`);
      if (source === "desk") parts.push("on the desk");
      rows.push({ key: "__edited", label: "Last edited", value: parts.join(" ") });
    }
  }
  const deliveredText = get("delivered_at");
  const delivered = deliveredText ? parse(deliveredText) : null;
  if (delivered !== null) rows.push({ key: "__delivered", label: "Delivered", value: dateTime.format(delivered) });
  const accuracyText = get("accuracy");
  const accuracy = accuracyText === "" ? Number.NaN : Number(accuracyText);
  if (Number.isFinite(accuracy)) {
    rows.push({ key: "__accuracy", label: "Accuracy", value: `${accuracy < 10 ? accuracy.toFixed(1) : Math.round(accuracy)} m` });
  }
  return rows;
}
