import { openExternal } from "../../backend";
import { SYMBOL_FONTS } from "../../lib/symbolFonts";
import { fetchFacts, useSettings } from "../../state/settings";
import "../kit/kit.css";
import "./Pages.css";

const SITE = "https://ostramere.example.org/";
const PACKAGES = __OSTRAMERE_PACKAGES__;

const LIBRARIES: [string, string, string][] = [
  ["maplibre-gl", "MapLibre GL JS", "the map renderer"],
  ["terra-draw", "Terra Draw", "drawing clip shapes"],
  ["jspdf", "jsPDF", "the survey report's PDF writer"],
  ["react", "React", "the user interface"],
  ["lucide-react", "Lucide", "the interface icons"],
];

const pkgText = (name: string, role: string) => {
  const p = PACKAGES[name];
  return p ? `${p.version} · ${role} (${p.license})` : `not in this build · ${role}`;
};

function Rows({ rows }: { rows: [string, string][] }) {
  return (
    <dl className="about__rows">
      {rows.map(([k, v]) => [<dt key={k + ":k"}>{k}</dt>, <dd key={k + ":v"}>{v}</dd>])}
    </dl>
  );
}

export function AboutPage() {
  const facts = useSettings((s) => s.facts);
  const error = useSettings((s) => s.factsError);
  const gdal = facts?.gdal;
  const yes = (b: boolean | undefined) => (b === undefined ? "-" : b ? "yes" : "no");
  const gdalRows: [string, string][] = [
    ["Version", gdal?.version || "-"],
    ["Location", gdal ? (gdal.bundled ? "linked into Ostramere" : gdal.location) : "-"],
    ["MBTiles driver", yes(gdal?.mbtiles_driver)],
    ["WebP driver", yes(gdal?.webp_driver)],
    ["GEOS (vector clipping)", yes(gdal?.geos)],
    ...(gdal?.missing_drivers.length ? [["Missing drivers", gdal.missing_drivers.join(", ")] as [string, string]] : []),
  ];
  const inside: [string, string][] = [
    ["GDAL", `${gdal?.version || "…"} · rasters, vectors, conversions (MIT)`],
    ["PROJ", `${gdal?.proj_version || "linked"} · coordinate systems (MIT)`],
    ["GEOS", `${gdal?.geos_version || (gdal?.geos ? "linked" : "not linked")} · vector clipping (LGPL 2.1, shared library)`],
    ["SQLite", `${facts?.sqlite_version || "…"} · GeoPackage, MBTiles, the tile cache (public domain)`],
    ...LIBRARIES.map(([pkg, name, role]) => [name, pkgText(pkg, role)] as [string, string]),
    ["Desktop shell", `${facts?.shell_version || "…"} · GTK 3 and WebKitGTK window of the desktop program (LGPL 2.1)`],
    ["Webview", `${facts?.webview_version || "the system's"} · WebKitGTK`],
    ["Palettes", "ColorBrewer, Tableau, Okabe-Ito, viridis family (Apache-2.0 / BSD / public domain)"],
  ];
  return (
    <div className="page" data-testid="about-page">
      <header className="page__head">
        <h1>About Ostramere</h1>
        <p>Free desktop companion for Kolvintara Ketlo</p>
      </header>
      <section className="page__card">
        <h2>Ostramere{facts ? ` v${facts.version}` : ""}</h2>
        <p>Prepare basemaps before the survey, look through what came back after. Free for anybody.</p>
        <p>
          Ostramere converts GeoTIFF rasters into MBTiles that Ketlo can load as offline basemaps, and opens Ketlo backup
          files so you can inspect a survey without a GIS desktop.
        </p>
        <p><button className="button" onClick={() => void openExternal(SITE).catch(() => undefined)}>Visit the web site</button></p>
        <p>
          This build talks to no Server and contains no code that could. An organisation running a Ketlo Server has its own
          Ostramere on that Server, at /ostramere, opened from the Server&apos;s pages in a browser, with the organisation&apos;s
          repository beside it; there is nothing else to install.
        </p>
        <p>{`Platform: ${facts?.platform ?? "…"}.`} Made by the Ostramere developers and given away under a free licence.</p>
      </section>
      <section className="page__card">
        <h2>
          GDAL {gdal && <span className={"kit-badge " + (gdal.available ? "kit-badge--primary" : "kit-badge--destructive")}>{gdal.available ? "ready" : "missing"}</span>}
        </h2>
        <p>The conversion engine behind Convert.</p>
        {error && <p className="page__note">{error}</p>}
        <Rows rows={gdalRows} />
        {gdal && !gdal.available && (
          <div className="kit-alert kit-alert--destructive about__box">
            <span>
              {gdal.version === "not loaded"
                ? gdal.location
                : "GDAL loaded but is incomplete. Ostramere links its own GDAL; if drivers or proj.db report missing, the installation is damaged. Reinstall, or set OSTRAMERE_GDAL_DIR to a folder holding GDAL’s data files."}{" "}
              Convert is disabled until this is fixed; backups still open. Support: support@ostramere.example.org
            </span>
          </div>
        )}
        <p className="about__box"><button className="button" onClick={() => void fetchFacts()}>Re-check</button></p>
      </section>
      <section className="page__card">
        <h2>What is inside</h2>
        <p>The main components Ostramere is built from, and their versions in this build.</p>
        <Rows rows={inside} />
      </section>
      <section className="page__card">
        <h2>Symbol fonts</h2>
        <p>The glyphs a point layer can take as its symbol; every one bundled under a permissive licence.</p>
        <Rows rows={SYMBOL_FONTS.map((f) => [f.label, f.licence])} />
      </section>
    </div>
  );
}
