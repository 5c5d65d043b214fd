import { useCallback, useEffect, useState } from "react";
import { dialogs, downloadsApi, errorText } from "../../backend";
import { availableStyles, FAMILIES, styleById } from "../../features/report/catalogue";
import { COUNTRIES } from "../../lib/countries";
import { formatSize } from "../../lib/format";
import { useNewestAnswer } from "../../lib/newest";
import { DEFAULT_HIGHLIGHT, sameColor, threadsText, threadsValue } from "../../lib/settings";
import { settingsStore, updateSettings, useSettings } from "../../state/settings";
import "./Pages.css";

const SWATCHES = ["#00E5FF", "#FF00C8", "#FFE600", "#7CFF00", "#FF2A2A", "#FFFFFF"];
const PAPERS = [
  ["a4", "A4 (210 × 297 mm)"],
  ["legal", "Legal (8.5 × 14 in)"],
  ["a3", "A3 (297 × 420 mm)"],
] as const;

/** The Settings page; built once and kept while hidden, so what it fetched stays. */
export function SettingsPage({ shown }: { shown: boolean }) {
  const settings = useSettings((s) => s.settings);
  const facts = useSettings((s) => s.facts);
  const [defaultFolder, setDefaultFolder] = useState<string | null>(null);
  const [cacheFacts, setCache] = useState<{ path: string; bytes: number; landed: number } | null>(null);
  const [cacheText, setCacheText] = useState<string | null>(null);

  // What lives in the data folder is asked once the back end has taken the
  // folder; an answer counts only while no newer folder is on its way, and of
  // overlapping answers the newest wins.
  const pushes = useSettings((s) => s.folderPushes);
  const folderAnswer = useNewestAnswer();
  const cacheAnswer = useNewestAnswer();
  useEffect(() => {
    if (!shown || pushes.landed === 0) return;
    const folder = folderAnswer.begin();
    const cached = cacheAnswer.begin();
    const landed = pushes.landed;
    downloadsApi.folder().then((f) => folder() && setDefaultFolder(f), () => undefined);
    downloadsApi.tileCacheInfo().then((c) => cached() && setCache({ ...c, landed }), () => undefined);
  }, [shown, pushes.landed, folderAnswer, cacheAnswer]);
  const cache = cacheFacts && cacheFacts.landed === pushes.sent ? cacheFacts : null;

  const choose = useCallback(async () => {
    const start = settings.dataFolder ?? defaultFolder ?? undefined;
    const picked = await dialogs.open({ directory: true, multiple: false, defaultPath: start }).catch(() => null);
    if (picked?.[0]) updateSettings({ dataFolder: picked[0] });
  }, [settings.dataFolder, defaultFolder]);

  const clear = async () => {
    try {
      const freed = await downloadsApi.clearTileCache();
      setCacheText(`${formatSize(freed)} freed; open layers cut afresh into new files.`);
      const cached = cacheAnswer.begin();
      const landed = settingsStore.get().folderPushes.landed;
      const c = await downloadsApi.tileCacheInfo();
      if (cached()) setCache({ ...c, landed });
    } catch (err) {
      setCacheText(errorText(err));
    }
  };

  const h = facts?.max_threads && facts.max_threads > 0 ? facts.max_threads : 1;
  const v = threadsValue(settings.maxThreads, h);
  const folderText = settings.dataFolder ?? (defaultFolder === null ? "…" : `${defaultFolder} (default)`);
  return (
    <div className="page" data-testid="settings-page">
      <header className="page__head">
        <h1>Settings</h1>
        <p>Kept on this computer; every survey and every tool follows them.</p>
      </header>

      <section className="page__card">
        <h2>Ostramere data folder</h2>
        <p>
          Where datasets fetched from the internet are kept, each in a folder of its own under <code>vector/</code> or{" "}
          <code>raster/</code>. The default is <code>data</code> beside the installation.
        </p>
        <div className="page__row">
          <span className="page__value" data-testid="data-folder">{folderText}</span>
          <button className="button" onClick={() => void choose()}>Choose…</button>
          <button className="button" disabled={settings.dataFolder === null} onClick={() => updateSettings({ dataFolder: null })}>
            Default
          </button>
        </div>
      </section>

      <section className="page__card">
        <h2>Tile cache</h2>
        <p>
          Every map tile cut from a vector file is kept under .cache/tiles in the data folder, one file per source, so an
          area once seen is never cut again. A changed source file or a newer Ostramere starts a fresh cache file and leaves
          the old one here; styling never touches it, a tile holds geometry and attributes only.
        </p>
        <div className="page__row">
          <span className="page__value">{cache ? `${cache.path} · ${formatSize(cache.bytes)}` : "…"}</span>
          <button className="button" disabled={!cache || cache.bytes === 0} onClick={() => void clear()}>
            Clear the tile cache
          </button>
        </div>
        {cacheText && <p className="page__note">{cacheText}</p>}
      </section>

      <section className="page__card">
        <h2>Processing threads</h2>
        <p>{threadsText(facts?.cpu_threads, facts?.max_threads)}</p>
        <div className="page__row">
          <input
            type="range" min={1} max={h} step={1} value={v} disabled={h < 2} aria-label="Processing threads"
            onChange={(e) => updateSettings({ maxThreads: Number(e.target.value) })}
          />
          <span data-testid="threads-value">{`${v} of ${h}`}</span>
          <button className="button" disabled={settings.maxThreads === null} onClick={() => updateSettings({ maxThreads: null })}>
            Maximum
          </button>
        </div>
      </section>

      <section className="page__card">
        <h2>Map · default area</h2>
        <p>Where the map looks when no survey is open: the country&apos;s centre at this zoom. An opened survey always fits its own extent.</p>
        <div className="page__row">
          <label>
            Country{" "}
            <select value={settings.country} onChange={(e) => updateSettings({ country: e.target.value })}>
              {COUNTRIES.map((c) => <option key={c.code} value={c.code}>{c.name}</option>)}
            </select>
          </label>
          <label>
            Zoom level{" "}
            <select value={settings.zoom} onChange={(e) => updateSettings({ zoom: Number(e.target.value) })}>
              {Array.from({ length: 19 }, (_, z) => <option key={z} value={z}>{z}</option>)}
            </select>
          </label>
        </div>
        <p className="page__note">Zoom 4 shows a large country whole; 6 a province; 10 a city.</p>
      </section>

      <section className="page__card">
        <h2>Map · object highlighter</h2>
        <p>
          How the object the panel shows is marked on the map: a ring around a point, a thick stroke over a line, a thick
          outline around a polygon. Pick a colour that stands out on your data.
        </p>
        <div className="page__row">
          <input type="color" aria-label="Highlighter colour" value={settings.highlightColor.toLowerCase()}
            onChange={(e) => updateSettings({ highlightColor: e.target.value })} />
          {SWATCHES.map((c) => (
            <button key={c} className={"swatch" + (sameColor(c, settings.highlightColor) ? " is-current" : "")}
              style={{ background: c }} title={c} aria-label={c} onClick={() => updateSettings({ highlightColor: c })} />
          ))}
          <span className="page__value">{settings.highlightColor.toUpperCase()}</span>
          <button className="button" disabled={sameColor(settings.highlightColor, DEFAULT_HIGHLIGHT)}
            onClick={() => updateSettings({ highlightColor: DEFAULT_HIGHLIGHT })}>
            Default
          </button>
        </div>
      </section>

      <section className="page__card">
        <h2>Survey report</h2>
        <p>What the report dialog starts with; each report can still change it.</p>
        <div className="page__row">
          <label>
            Paper{" "}
            <select value={settings.reportPaper} onChange={(e) => updateSettings({ reportPaper: e.target.value as "a4" })}>
              {PAPERS.map(([v2, label]) => <option key={v2} value={v2}>{label}</option>)}
            </select>
          </label>
          <label>
            Style{" "}
            <select value={styleById(settings.reportStyle).id} onChange={(e) => updateSettings({ reportStyle: e.target.value })}>
              {FAMILIES.map((f) => (
                <optgroup key={f.id} label={f.label}>
                  {availableStyles().filter((x) => x.family === f.id).map((x) => <option key={x.id} value={x.id}>{x.name}</option>)}
                </optgroup>
              ))}
            </select>
          </label>
        </div>
        <p>{`${styleById(settings.reportStyle).hint} The style decides the orientation.`}</p>
      </section>
    </div>
  );
}
