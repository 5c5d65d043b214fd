// Adding or editing an online layer (a tile template, WMS or WMTS): the save
// checks, the capabilities picker and the test line.
import { useEffect, useRef, useState } from "react";
import { errorText, webLayersApi, webLayerTileUrl } from "../../backend";
import {
  capabilitiesUrl, constraintsAttribution, offeredFormats, preferredFormat, readCapabilities, type Capabilities,
} from "./capabilities";
import { Dialog } from "../../components/kit/Dialog";
import { maskSecrets } from "../../lib/format";
import { previewTile, sampleTile, type Basemap } from "../basemaps/basemaps";
import { buildBasemap, initialState, testAnswer, type DialogState, type SourceKind, type TestLine } from "./rules";
import "./OnlineLayerDialog.css";

interface Props {
  basemap: Basemap;
  onSave(b: Basemap): void;
  onClose(): void;
}

const ZOOMS = Array.from({ length: 23 }, (_, i) => i);

export function OnlineLayerDialog({ basemap, onSave, onClose }: Props) {
  const [s, setS] = useState<DialogState>(() => initialState(basemap));
  const [address, setAddress] = useState(basemap.web?.url ?? "");
  const [fetching, setFetching] = useState(false);
  const [testing, setTesting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [test, setTest] = useState<TestLine | null>(null);
  const first = useRef<HTMLSelectElement>(null);
  const isNew = !basemap.name;
  const patch = (p: Partial<DialogState>) => setS((cur) => ({ ...cur, ...p }));

  useEffect(() => first.current?.focus(), []);

  const fetchLayers = async () => {
    setError(null);
    patch({ caps: null });
    setFetching(true);
    try {
      const kind = s.kind === "wmts" ? "wmts" : "wms";
      const text = await webLayersApi.fetchCapabilities(capabilitiesUrl(address, kind));
      // Capabilities are read as XML only; their texts reach the page as text.
      const caps: Capabilities = readCapabilities(new DOMParser().parseFromString(text, "application/xml"), address);
      setS((cur) => {
        const chosen = caps.layers.find((l) => l.name === cur.layer) ?? caps.layers.find((l) => l.mercator) ?? caps.layers[0] ?? null;
        const format = preferredFormat(caps.kind === "wms" ? caps.formats : (chosen?.formats ?? [])) ?? cur.format;
        return {
          ...cur,
          kind: caps.kind,
          caps,
          layer: chosen?.name ?? "",
          format,
          name: cur.name.trim() ? cur.name : (chosen?.title ?? ""),
          attribution: cur.attribution.trim() ? cur.attribution : constraintsAttribution(caps.accessConstraints),
        };
      });
      if (!caps.layers.length) setError("The service lists no layers.");
    } catch (err) {
      setError(maskSecrets(errorText(err)));
    } finally {
      setFetching(false);
    }
  };

  const runTest = async () => {
    setTest(null);
    const built = buildBasemap(basemap, s);
    if ("error" in built) return setError(built.error);
    setError(null);
    setTesting(true);
    const b = built.basemap;
    const probe = `probe-${b.id}`;
    try {
      let url: string;
      if (b.web) {
        await webLayersApi.register(probe, b.web);
        const { z, x, y } = sampleTile(b.minZoom, b.maxZoom);
        url = webLayerTileUrl(probe).replace("{z}", String(z)).replace("{x}", String(x)).replace("{y}", String(y));
      } else {
        url = previewTile(b, webLayerTileUrl) ?? "";
      }
      try {
        const r = await fetch(url, { cache: "no-store" });
        const body = r.ok ? "" : await r.text().catch(() => "");
        setTest(testAnswer(r.status, r.statusText, r.headers.get("content-type"), r.ok, body, !!b.web));
      } catch (err) {
        setTest({ ok: false, text: maskSecrets(`No answer: ${err instanceof Error ? err.message : String(err)}`) });
      }
    } catch (err) {
      setTest({ ok: false, text: errorText(err) });
    } finally {
      // The probe lives only for this one test.
      if (b.web) await webLayersApi.unregister(probe).catch(() => undefined);
      setTesting(false);
    }
  };

  const save = () => {
    const built = buildBasemap(basemap, s);
    if ("error" in built) return setError(built.error);
    onSave(built.basemap);
  };

  const caps = s.caps;
  const chosen = caps?.layers.find((l) => l.name === s.layer) ?? null;
  const formats = caps ? offeredFormats(caps, chosen) : [];
  const web = basemap.web;
  return (
    <Dialog
      title={isNew ? "Add an online layer" : "Edit online layer"}
      className="online-layer"
      bodyClassName="online-layer__body"
      onClose={onClose}
      footer={
        <>
          <button className="kit-button kit-button--secondary" disabled={testing} onClick={() => void runTest()}>{testing ? "Testing…" : "Test"}</button>
          <span className="online-layer__spacer" />
          <button className="kit-button kit-button--secondary" onClick={onClose}>Cancel</button>
          <button className="kit-button kit-button--primary" onClick={save}>Save</button>
        </>
      }
    >
      <p className="online-layer__note">Tiles are fetched from the address you enter. You are the one accepting that provider’s terms of service.</p>
      <label className="online-layer__field">
        <span>Source</span>
        <select ref={first} aria-label="Source" value={s.kind} onChange={(e) => { patch({ kind: e.target.value as SourceKind, caps: null }); setError(null); setTest(null); }}>
          <option value="xyz">Tile URL template (XYZ / TMS)</option>
          <option value="wms">WMS service</option>
          <option value="wmts">WMTS service</option>
        </select>
      </label>
      {s.kind !== "xyz" ? (
        <>
          <div className="online-layer__field">
            <span>Service address</span>
            <div className="online-layer__inline">
              <input
                aria-label="Service address" className="is-mono" spellCheck={false} value={address}
                placeholder="https://example.org/geoserver/wms"
                onChange={(e) => setAddress(e.target.value)}
                onKeyDown={(e) => { if (e.key === "Enter" && address.trim() && !fetching) void fetchLayers(); }}
              />
              <button className="kit-button kit-button--secondary" disabled={fetching || !address.trim()} onClick={() => void fetchLayers()}>
                {fetching ? "Fetching…" : "Fetch layers"}
              </button>
            </div>
            <small>The service or its GetCapabilities address; http:// is fine, the tiles come through Ostramere. The map is Web Mercator: a layer must be offered in EPSG:3857.</small>
          </div>
          {caps ? (
            <>
              <label className="online-layer__field">
                <span>{caps.title ? `Layer · ${caps.title}` : "Layer"}</span>
                <select
                  aria-label="Layer" value={s.layer}
                  onChange={(e) => {
                    const l = caps.layers.find((x) => x.name === e.target.value);
                    const fmt = caps.kind === "wmts" ? preferredFormat(l?.formats ?? []) ?? s.format : s.format;
                    patch({ layer: e.target.value, format: fmt, ...(isNew && l ? { name: l.title } : {}) });
                  }}
                >
                  {caps.layers.map((l) => (
                    <option key={l.name} value={l.name} disabled={!l.mercator}>
                      {l.title + (l.name !== l.title ? ` (${l.name})` : "") + (l.mercator ? "" : " — not in EPSG:3857")}
                    </option>
                  ))}
                </select>
              </label>
              {formats.length > 0 && (
                <label className="online-layer__field">
                  <span>Image format</span>
                  <select aria-label="Image format" value={formats.includes(s.format) ? s.format : formats[0]} onChange={(e) => patch({ format: e.target.value })}>
                    {formats.map((f) => <option key={f} value={f}>{f}</option>)}
                  </select>
                </label>
              )}
            </>
          ) : web ? (
            <p className="online-layer__note">{`Layer: ${web.kind === "wms" ? web.layers : web.layer} · ${web.format || "server's format"}. Fetch the layers to pick another.`}</p>
          ) : null}
        </>
      ) : (
        <>
          <label className="online-layer__field">
            <span>Tile URL template</span>
            <textarea
              aria-label="Tile URL template" className="is-mono" rows={2} spellCheck={false} value={s.template}
              onChange={(e) => { patch({ template: e.target.value }); setTest(null); }}
            />
            <small>Must contain {"{z}"}, {"{x}"} and {"{y}"}, in any order (ArcGIS REST uses …/tile/{"{z}"}/{"{y}"}/{"{x}"}). {"{s}"} rotates subdomains.</small>
          </label>
          <label className="online-layer__field">
            <span>Subdomains (optional)</span>
            <input aria-label="Subdomains (optional)" placeholder="a, b, c" value={s.subdomains} onChange={(e) => patch({ subdomains: e.target.value })} />
          </label>
        </>
      )}
      <label className="online-layer__field">
        <span>Name</span>
        <input aria-label="Name" placeholder="e.g., Company orthophoto 2026" value={s.name} onChange={(e) => patch({ name: e.target.value })} />
      </label>
      <div className="online-layer__inline">
        <label className="online-layer__field">
          <span>Min zoom</span>
          <select aria-label="Min zoom" value={s.minZoom} onChange={(e) => patch({ minZoom: Number(e.target.value) })}>
            {ZOOMS.map((z) => <option key={z} value={z}>{z}</option>)}
          </select>
        </label>
        <label className="online-layer__field">
          <span>Max zoom</span>
          <select aria-label="Max zoom" value={s.maxZoom} onChange={(e) => patch({ maxZoom: Number(e.target.value) })}>
            {ZOOMS.map((z) => <option key={z} value={z}>{z}</option>)}
          </select>
        </label>
      </div>
      <small>Max zoom is the deepest level the service has tiles for; the map still zooms further and scales them up.</small>
      {s.kind === "xyz" && (
        <label className="online-layer__check">
          <input type="checkbox" checked={s.tms} onChange={(e) => patch({ tms: e.target.checked })} /> TMS tile scheme
          <small>(turn on if the map looks vertically flipped)</small>
        </label>
      )}
      <label className="online-layer__check">
        <input type="checkbox" checked={s.overlay} onChange={(e) => patch({ overlay: e.target.checked })} /> Above the data
        <small>(as a raster layer: over your rasters, under the survey and vectors)</small>
      </label>
      <label className="online-layer__field">
        <span>Attribution (optional)</span>
        <input aria-label="Attribution (optional)" placeholder="Credit line required by the provider" value={s.attribution} onChange={(e) => patch({ attribution: e.target.value })} />
      </label>
      {error && <p className="online-layer__error" role="alert">{error}</p>}
      {test && <p className={test.ok ? "online-layer__ok" : "online-layer__error"} data-testid="test-line">{test.text}</p>}
    </Dialog>
  );
}
