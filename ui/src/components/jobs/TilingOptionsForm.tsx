import type { AppInfo } from "../../backend";
import { rangeValue, TILE_FORMATS, workerCount, zoomFromText, type TileFormat, type TilingOptions } from "../../lib/jobs";
import "./TilingOptionsForm.css";

interface Props {
  value: TilingOptions;
  onChange(value: TilingOptions): void;
  raster: { data_type: string; native_zoom?: number | null } | null;
  facts: Pick<AppInfo, "cpu_threads" | "default_workers"> | null;
  /** Prefix of the field ids, so that several forms can live on one page. */
  idPrefix: string;
}

/** The MBTiles options of one raster (clip and export panel, bundle basemaps). */
export function TilingOptionsForm({ value, onChange, raster, facts, idPrefix }: Props) {
  const set = (patch: Partial<TilingOptions>) => onChange({ ...value, ...patch });
  const id = (name: string) => `${idPrefix}-${name}`;
  const workers = facts?.default_workers && facts.default_workers > 0 ? facts.default_workers : 1;
  const native = raster?.native_zoom ?? null;
  const byte = !raster || raster.data_type === "Byte";
  const float = raster?.data_type.startsWith("Float") ?? false;
  const minBad = !rangeValue(value.minValue).valid;
  const maxBad = !rangeValue(value.maxValue).valid;
  return (
    <div className="tiling-form">
      <label htmlFor={id("format")}>Tile format</label>
      <select id={id("format")} value={value.format} onChange={(e) => set({ format: e.target.value as TileFormat })}>
        {TILE_FORMATS.map((f) => <option key={f.value} value={f.value}>{f.label}</option>)}
      </select>
      {(value.format === "webp" || value.format === "jpeg") && (
        <>
          <label htmlFor={id("quality")}>{`Quality: ${value.quality}`}</label>
          <input id={id("quality")} type="range" min={30} max={100} value={value.quality}
            onChange={(e) => set({ quality: Number(e.target.value) })} />
        </>
      )}
      <div className="tiling-form__pair">
        <span>
          <label htmlFor={id("min-zoom")}>Minimum zoom</label>
          <input id={id("min-zoom")} type="number" min={0} max={22} value={value.minZoom}
            onChange={(e) => set({ minZoom: zoomFromText(e.target.value) })} />
        </span>
        <span>
          <label htmlFor={id("max-zoom")}>Maximum zoom</label>
          <input id={id("max-zoom")} type="number" min={0} max={22} value={value.maxZoom}
            onChange={(e) => set({ maxZoom: zoomFromText(e.target.value) })} />
        </span>
      </div>
      {native !== null && value.maxZoom > native && (
        <p className="tiling-form__warn">{`Zoom ${value.maxZoom} is finer than the source (native zoom ${native}); tiles will be upscaled.`}</p>
      )}
      <label htmlFor={id("workers")}>{`Parallel workers: ${workerCount(value.threads, workers)}`}</label>
      <input id={id("workers")} type="range" min={1} max={workers} value={workerCount(value.threads, workers)}
        onChange={(e) => set({ threads: Number(e.target.value) })} />
      <label htmlFor={id("brightness")}>{`Brightness: ${value.brightness.toFixed(1)}×`}</label>
      <input id={id("brightness")} type="range" min={0.5} max={5} step={0.1} value={value.brightness}
        onChange={(e) => set({ brightness: Math.round(Number(e.target.value) * 10) / 10 })} />
      {!byte && raster && (
        <>
          <label>{`Source value range (${raster.data_type})`}</label>
          <div className="tiling-form__pair">
            <span>
              <input aria-label="Lowest source value" aria-invalid={minBad} placeholder="min (0)" value={value.minValue}
                onChange={(e) => set({ minValue: e.target.value })} />
              {minBad && <small className="tiling-form__bad">Not a number: write it like 0.25.</small>}
            </span>
            <span>
              <input aria-label="Highest source value" aria-invalid={maxBad} placeholder={float ? "max (0.3)" : "max (10000)"}
                value={value.maxValue} onChange={(e) => set({ maxValue: e.target.value })} />
              {maxBad && <small className="tiling-form__bad">Not a number: write it like 0.25.</small>}
            </span>
          </div>
          <p className="tiling-form__hint">Sentinel-2 L2A: 0 to 10000. Reflectance floats: 0 to 0.3.</p>
        </>
      )}
    </div>
  );
}
