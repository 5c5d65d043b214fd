// The real page, served by the test host, driven in headless Chromium: the
// back-end client's commands, errors, events and scheme addresses end to end.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { routePublicServices } from "./public-services.js";
import { useHarness } from "./harness.js";

let page;
// Bundle builds make their work folders in the cache folder: the test's own.
const h = useHarness({ name: "e2e", hostEnv: (work) => ({ XDG_CACHE_HOME: join(work, "cache") }) }, async () => {
  page = await h.browser.newPage();
  await routePublicServices(page.context());
  page.on("pageerror", (err) => console.error("page error:", err));
  await page.goto(h.info.url + "/index.html");
  await page.waitForFunction(() => window.__ostramereTestHost !== undefined, null, { timeout: 20000 });
});

/** Runs invoke in the page; answers {ok, value} or {ok: false, error}. */
function invokeInPage(command, args) {
  return page.evaluate(
    ([c, a]) =>
      window.__ostramereTestHost.invoke(c, a).then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, error }),
      ),
    [command, args],
  );
}

test("the page asks for the program's facts at start and shows the answer", async () => {
  const direct = await invokeInPage("app_info", {});
  assert.equal(direct.ok, true);
  assert.deepEqual(Object.keys(direct.value), [
    "name", "version", "platform", "gdal", "cpu_threads", "max_threads",
    "default_workers", "shell_version", "webview_version", "sqlite_version",
  ]);
  assert.equal(direct.value.platform, "linux");
  assert.equal(direct.value.gdal.available, true);
  // The menu bar's right end shows the version once the facts arrived.
  await page.waitForFunction(
    (v) => document.querySelector(".menubar__status")?.textContent === `v${v}`,
    direct.value.version,
    { timeout: 20000 },
  );
});

test("commands answer their value or their error text", async () => {
  assert.deepEqual(await invokeInPage("close_vector_layers", { id: "v-none" }), { ok: true, value: null });
  assert.deepEqual(await invokeInPage("nope", {}), { ok: false, error: "Command nope not found" });
  assert.deepEqual(await invokeInPage("close_vector_layers", {}), {
    ok: false,
    error:
      "invalid args `id` for command `close_vector_layers`: command close_vector_layers missing required key id",
  });
});

test("a job's progress reaches the subscriber of its id and no other", async () => {
  await page.evaluate(async () => {
    const seen = { a: [], b: [] };
    window.__seen = seen;
    const { subscribe } = window.__ostramereTestHost;
    await subscribe("convert:progress", { jobId: "job-a" }, (p) => seen.a.push(p.percent));
    await subscribe("convert:progress", { jobId: "job-b" }, (p) => seen.b.push(p.percent));
  });
  // The page opened its event stream when it loaded; wait until the host sees it.
  for (let i = 0; ; i++) {
    const { streams } = await h.route("POST", "/__test/emit", {
      event: "convert:progress",
      payload: { job_id: "warm-up", phase: "write", percent: 0 },
    });
    if (streams > 0) break;
    assert.ok(i < 100, "the page never opened its event stream");
    await new Promise((r) => setTimeout(r, 100));
  }
  for (const [job, percent] of [["job-a", 10], ["job-b", 50], ["job-a", 20], ["job-c", 99]]) {
    await h.route("POST", "/__test/emit", {
      event: "convert:progress",
      payload: { job_id: job, phase: "write", percent },
    });
  }
  // Another event kind with the same job id is not convert progress.
  await h.route("POST", "/__test/emit", { event: "raster:progress", payload: { job_id: "job-a", percent: 77 } });
  await page.waitForFunction(() => window.__seen.a.length === 2 && window.__seen.b.length === 1, null, {
    timeout: 10000,
  });
  assert.deepEqual(await page.evaluate(() => window.__seen), { a: [10, 20], b: [50] });
});

test("file dialogs answer with the scripted picks: a geodatabase table folds to its folder, a cancel is null", async () => {
  const picked = join(h.work, "Roads.gdb");
  mkdirSync(picked);
  writeFileSync(join(picked, "a00000001.gdbtable"), "x");
  await h.route("POST", "/__test/dialog", [[join(picked, "a00000001.gdbtable")], null]);
  assert.deepEqual(await invokeInPage("pick_open", { options: { multiple: true } }), { ok: true, value: [picked] });
  assert.deepEqual(await invokeInPage("pick_save", { options: {} }), { ok: true, value: null });
});

test("the opener takes outside links only", async () => {
  assert.deepEqual(await invokeInPage("__shell/open", { url: "https://example.org/help" }), { ok: true, value: null });
  const refused = await invokeInPage("__shell/open", { url: "file:///usr/bin/xterm" });
  assert.equal(refused.ok, false);
  assert.deepEqual(await h.route("GET", "/__test/opened"), [
    { kind: "open", target: "https://example.org/help" },
  ]);
});

test("custom-scheme addresses reach the back end's route handler", async () => {
  const answer = await page.evaluate(async () => {
    const base = document.querySelector('meta[name="ostramere-host"]').getAttribute("data-scheme-base");
    const reply = await fetch(base + "/tile/none/0/0/0/0");
    return { status: reply.status, text: await reply.text() };
  });
  // No survey is open under the id "none".
  assert.deepEqual(answer, { status: 404, text: "backup not open" });
});

test("a survey layer's vector tiles reach the page and maplibre-gl decodes them", async () => {
  // A bare GeoPackage opens as a survey; ogr2ogr gives it its R*Tree.
  const geojson = join(h.work, "trees.geojson");
  const features = [
    [10.0001, 50.0001, "oak", 3],
    [10.0003, 50.0002, "elm", 12],
  ].map(([lon, lat, name, height]) => ({
    type: "Feature",
    properties: { name, height },
    geometry: { type: "Point", coordinates: [lon, lat] },
  }));
  writeFileSync(geojson, JSON.stringify({ type: "FeatureCollection", features }));
  const gpkg = join(h.work, "survey.gpkg");
  const made = spawnSync("ogr2ogr", ["-f", "GPKG", gpkg, geojson, "-nln", "trees"], { stdio: "inherit" });
  assert.equal(made.status, 0, "ogr2ogr could not write the survey");
  await h.route("POST", "/__test/dialog", [[gpkg]]);
  assert.deepEqual(await invokeInPage("pick_open", { options: {} }), { ok: true, value: [gpkg] });
  const opened = await invokeInPage("open_backup", { path: gpkg });
  assert.equal(opened.ok, true, JSON.stringify(opened.error));
  const id = opened.value.id;

  // The page asks for one tile at the address the back-end client builds.
  const template = await page.evaluate((i) => window.__ostramereTestHost.surveyLayerTileUrl(i, "trees"), id);
  assert.match(template, /\/vtile\/.+\/survey\/trees\/\{z\}\/\{x\}\/\{y\}$/);
  const [z, x, y] = [14, 8647, 5556];
  const fetched = await page.evaluate(async (url) => {
    const reply = await fetch(url);
    return { status: reply.status, type: reply.headers.get("content-type"), bytes: (await reply.arrayBuffer()).byteLength };
  }, template.replace("{z}", z).replace("{x}", x).replace("{y}", y));
  assert.equal(fetched.status, 200);
  assert.equal(fetched.type, "application/vnd.mapbox-vector-tile");
  assert.ok(fetched.bytes > 0);

  // maplibre-gl decodes the layer from the same addresses on a bare map, away
  // from the workspace's own styling (shell.test.js drives the page's map); a
  // second page of the same host takes it in with the content policy set aside.
  const context = await h.browser.newContext({ bypassCSP: true });
  await routePublicServices(context);
  try {
    const mapPage = await context.newPage();
    await mapPage.goto(h.info.url + "/index.html");
    await mapPage.addScriptTag({ path: join(import.meta.dirname, "node_modules/maplibre-gl/dist/maplibre-gl.js") });
    const decoded = await mapPage.evaluate(
      (url) =>
        new Promise((done, failed) => {
          const div = document.createElement("div");
          div.style.cssText = "width:512px;height:512px";
          document.body.appendChild(div);
          const map = new window.maplibregl.Map({
            container: div,
            center: [10.0002, 50.00015],
            zoom: 15,
            style: {
              version: 8,
              sources: { survey: { type: "vector", tiles: [url], minzoom: 0, maxzoom: 18 } },
              layers: [{ id: "trees", type: "circle", source: "survey", "source-layer": "trees" }],
            },
          });
          map.on("error", (e) => failed(new Error(String(e.error?.message ?? e.error))));
          map.once("idle", () => {
            const found = map.querySourceFeatures("survey", { sourceLayer: "trees" });
            const props = found.map(({ properties: { name, height } }) => ({ name, height }));
            done(props.sort((a, b) => a.height - b.height));
          });
          setTimeout(() => failed(new Error("the map never became idle")), 30000);
        }),
      template,
    );
    assert.deepEqual(decoded, [
      { name: "oak", height: 3 },
      { name: "elm", height: 12 },
    ]);
  } finally {
    await context.close();
  }
});

test("a bundle built through the host: its progress, its answer and an archive Python reads whole", async () => {
  const site = join(h.work, "SITE.MBTILES");
  const made = spawnSync("python3", ["-c", `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.executescript("CREATE TABLE metadata (name TEXT, value TEXT); CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB);")
db.executemany("INSERT INTO metadata VALUES (?, ?)", [("format", "png"), ("minzoom", "0"), ("maxzoom", "3")])
db.execute("INSERT INTO tiles VALUES (0, 0, 0, ?)", (b"tile",))
db.commit()
`, site], { stdio: "inherit" });
  assert.equal(made.status, 0, "python3 could not write the MBTiles");
  const out = join(h.work, "site.ketlo");
  await h.route("POST", "/__test/dialog", [[site], out]);
  assert.deepEqual(await invokeInPage("pick_open", { options: {} }), { ok: true, value: [site] });
  assert.deepEqual(await invokeInPage("pick_save", { options: {} }), { ok: true, value: out });

  await page.evaluate(async () => {
    window.__bundleSteps = [];
    await window.__ostramereTestHost.subscribe("convert:progress", { jobId: "bundle-1" }, (p) =>
      window.__bundleSteps.push(`${p.phase} ${p.percent}`),
    );
  });
  const field = (id, label, order) => ({ id, type: "T", label, order });
  const plan = {
    out_path: out,
    title: "Site",
    basemaps: [{ source_path: site, name: "Site", convert: null }],
    layers: [
      { order: 7, definition: { name: "Trees", table_slug: "trees", geometry: "point", fields: [field("b", "B", 1), field("a", "A", 0)] } },
      { order: 0, definition: { name: "Plots", table_slug: "plots", geometry: "polygon" } },
    ],
    forms: [
      { name: "Census", csv: "q1,T,Question one" },
      { name: " census ", csv: "q2,N,How many" },
    ],
    geofences: [
      {
        name: "Zone A",
        features: {
          type: "FeatureCollection",
          features: [{ type: "Feature", properties: { name: "Zone A" }, geometry: { type: "Point", coordinates: [10, 50] } }],
        },
      },
      { name: "Empty" },
    ],
  };
  const built = await invokeInPage("write_bundle", { jobId: "bundle-1", plan });
  assert.equal(built.ok, true, JSON.stringify(built.error));
  assert.deepEqual(Object.keys(built.value), ["path", "size", "entries", "manifest"]);
  const names = [
    "basemaps/site.mbtiles",
    "layers/trees.csv",
    "layers/plots.csv",
    "forms/census.csv",
    "forms/census-2.csv",
    "geofences/zone-a.geojson",
    "manifest.json",
  ];
  assert.deepEqual(built.value.entries.map((e) => e.entry), names);
  const writing = [90, 91, 92, 94, 95, 97, 98].map((p, i) => `writing ${names[i]} ${p}`);
  const expected = ["basemap 0", "geofence Zone A 22", "geofence Empty 45", "bundle 90", ...writing, "writing done 100"];
  await page.waitForFunction((n) => window.__bundleSteps.length >= n, expected.length, { timeout: 10000 });
  assert.deepEqual(await page.evaluate(() => window.__bundleSteps), expected);

  const read = spawnSync("python3", ["-c", `
import hashlib, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps([[i.filename, list(i.date_time), i.compress_type, i.file_size, hashlib.sha256(z.read(i)).hexdigest()] for i in z.infolist()]))
`, out], { encoding: "utf8" });
  assert.equal(read.status, 0, read.stderr);
  const entries = JSON.parse(read.stdout);
  const files = built.value.manifest.files;
  assert.deepEqual(entries.map((e) => e[0]), names);
  for (const [name, date, method, size, sha256] of entries) {
    assert.deepEqual(date, [1980, 1, 1, 0, 0, 0]);
    assert.equal(method, name.endsWith(".mbtiles") ? 0 : 8, name);
    if (name === "manifest.json") continue;
    assert.deepEqual(files[name], { sha256, size }, name);
  }
  assert.equal(files["manifest.json"], undefined);
  const verified = await invokeInPage("verify_bundle", { path: out });
  assert.equal(verified.ok, true, JSON.stringify(verified.error));
  assert.equal(verified.value.ok, true);
});
