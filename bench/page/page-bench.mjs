// Page benchmarks: what the user waits for in the real page against the test
// host, each beside the bare back-end call (or parse) it is built on, as a
// ratio. Both sides of a ratio run in the same page, alternating, so a busy
// machine slows them alike; figures are medians over the runs. Each bench
// checks that the page and the bare call saw the same data, and the
// machine's load is printed at the start and the end.
//
//   bash bench/page/run.sh [--runs N] [--report-runs N] [--only table,media,wms,report]
//                          [--report-rows N] [--report-photos N]
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { shot, startHarness } from "../../tests/e2e/harness.js";
import { manyLayerWms } from "../../tests/e2e/service-fixtures.js";

function options(argv) {
  const o = { runs: 7, reportRuns: 3, only: ["table", "media", "wms", "report"], reportRows: 20000, reportPhotos: 1200 };
  for (let i = 0; i < argv.length; i++) {
    const next = () => argv[++i];
    if (argv[i] === "--runs") o.runs = Number(next());
    else if (argv[i] === "--report-runs") o.reportRuns = Number(next());
    else if (argv[i] === "--only") o.only = next().split(",");
    else if (argv[i] === "--report-rows") o.reportRows = Number(next());
    else if (argv[i] === "--report-photos") o.reportPhotos = Number(next());
    else throw new Error(`unknown option ${argv[i]}`);
  }
  return o;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const ms = (x) => (x >= 10000 ? `${(x / 1000).toFixed(1)} s` : `${x.toFixed(1)} ms`);
const mib = (x) => `${(x / 1048576).toFixed(1)} MiB`;
const results = [];
const failed = [];
const printLoad = (when) =>
  console.log(`[${when}] machine load ${loadavg().map((x) => x.toFixed(1)).join(" ")} (1, 5, 15 min) on ${cpus().length} processors`);
function check(ok, what) {
  console.log(`  check ${ok ? "passed" : "FAILED"}: ${what}`);
  if (!ok) failed.push(what);
}

function report(name, pageLabel, pages, bareLabel, bares, extra = []) {
  const page = median(pages);
  const bare = median(bares);
  const ratio = page / bare;
  console.log(`${name}`);
  console.log(`  ${pageLabel}: ${ms(page)} (runs ${pages.map((x) => x.toFixed(0)).join(", ")})`);
  console.log(`  ${bareLabel}: ${ms(bare)} (runs ${bares.map((x) => x.toFixed(1)).join(", ")})`);
  for (const e of extra) console.log(`  ${e}`);
  console.log(`  ratio ${ratio.toFixed(2)}`);
  results.push({ name, page, bare, ratio });
}

/** Opens the survey at `spec.path` in the page, writing it first unless `written`. */
async function openSurvey(h, p, spec, written = false) {
  if (!written) await h.route("POST", "/__test/archive", spec);
  await h.route("POST", "/__test/dialog", [[spec.path]]);
  const opened = p.waitForResponse((r) => r.url().endsWith("/ipc/open_backup"), { timeout: 300000 });
  await p.getByRole("button", { name: "Survey", exact: true }).click();
  const info = await (await opened).json();
  await p.getByTestId("survey-bar").waitFor({ timeout: 120000 });
  return info.id;
}

/** Sets `window.__benchDone` to the time from the next click or change to `isReady()` holding, two frames on. */
function arm(isReady) {
  window.__benchDone = new Promise((resolve) => {
    const start = () => {
      const t0 = performance.now();
      const poll = () => {
        if (isReady()) requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
        else requestAnimationFrame(poll);
      };
      poll();
    };
    document.addEventListener("change", start, { capture: true, once: true });
    document.addEventListener("click", start, { capture: true, once: true });
  });
}
// Sent as an expression: the page's content-security policy allows no eval of its own.
const armTimer = (p, ready) => p.evaluate(`(${arm.toString()})(${ready.toString()})`);
const timed = (p) => p.evaluate(() => window.__benchDone);

// A 300-column table: the page of 100 rows drawn in the grid, beside the bare `query_rows`.
async function benchTable(h, work, runs) {
  const columns = Array.from({ length: 300 }, (_, i) => `c${String(i + 1).padStart(3, "0")}`);
  const spec = {
    path: join(work, "wide.ketlo"), title: "Wide",
    layers: [
      { table: "wide", geometry_type: "POINT", rows: 1000, spacing: 0.0001, text_columns: columns },
      { table: "narrow", geometry_type: "POINT", rows: 3, spacing: 0.001, text_columns: ["name"] },
    ],
  };
  const p = await h.openPage(1400, 900);
  const id = await openSurvey(h, p, spec);
  await p.getByTestId("dock").getByRole("tab", { name: "Table" }).click();
  const picker = p.getByRole("combobox", { name: "Table" });
  const status = p.getByTestId("table-status");
  const value = async (name) => picker.locator("option", { hasText: new RegExp(`^${name} · `) }).getAttribute("value");
  const [wide, narrow] = [await value("wide"), await value("narrow")];
  const bare = () =>
    p.evaluate(async (id) => {
      const t0 = performance.now();
      const q = { page: 0, page_size: 100, sort_column: null, sort_desc: false, filter_column: null, filter_text: null };
      const got = await window.__ostramereTestHost.invoke("query_rows", { id, source: "survey", table: "wide", query: q });
      window.__benchBareRows = got;
      return performance.now() - t0;
    }, id);
  const drawn = async () => {
    await picker.selectOption(narrow);
    await status.getByText("3 rows, page 1 of 1").waitFor();
    await armTimer(p, () => {
      const row = document.querySelector('[role=grid][aria-label=Rows] [role=row][data-index="0"]');
      // Row 0 holding its first text column: the whole row lands in one commit, every column or only those in view.
      return !!row && [...row.querySelectorAll("[role=gridcell]")].some((c) => c.textContent === "c001 1");
    });
    await picker.selectOption(wide);
    return timed(p);
  };
  // From the left edge straight to the far right: row 0's last column drawn, two frames on.
  const farRight = () =>
    p.evaluate(
      () =>
        new Promise((resolve) => {
          const grid = document.querySelector("[role=grid][aria-label=Rows]");
          const t0 = performance.now();
          grid.scrollLeft = grid.scrollWidth;
          const poll = () => {
            const row = grid.querySelector('[role=row][data-index="0"]');
            const ready = !!row && [...row.querySelectorAll("[role=gridcell]")].some((c) => c.textContent === "c300 1");
            if (ready) requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
            else requestAnimationFrame(poll);
          };
          poll();
        }),
    );
  await bare();
  await drawn();
  const pages = [], bares = [], scrolls = [];
  for (let i = 0; i < runs; i++) {
    if (i % 2) bares.push(await bare());
    pages.push(await drawn());
    scrolls.push(await farRight());
    if (!(i % 2)) bares.push(await bare());
  }
  await shot(p, "bench-table-1400x900.png");
  // The page drew row 0's first text column as "c001 1"; the bare call must hold the same.
  const bare0 = await p.evaluate(() => {
    const got = window.__benchBareRows;
    return { rows: got.rows.length, total: got.total, c001: got.rows[0]?.c001 };
  });
  check(bare0.rows === 100 && bare0.total === 1000 && bare0.c001 === "c001 1",
    `the bare read and the page agree: ${bare0.rows} rows of ${bare0.total}, row 0's c001 "${bare0.c001}"`);
  await p.context().close();
  report("300-column attribute table, page of 100 rows", "chosen to rows drawn", pages, "bare query_rows round trip", bares, [
    `scrolled to the far right to its column drawn: ${ms(median(scrolls))} (runs ${scrolls.map((x) => x.toFixed(0)).join(", ")})`,
  ]);
}

// A media tab of 1,200 photos: the grid and its pictures in view, beside the bare `list_media`.
async function benchMedia(h, work, runs) {
  const spec = { path: join(work, "photos.ketlo"), title: "Photos", kind: "full", big: 1200, small: 0, photos: 1200 };
  await h.route("POST", "/__test/archive", spec);
  const grids = [], pictures = [], bares = [];
  for (let i = 0; i < runs + 1; i++) {
    const p = await h.openPage(1400, 900);
    const id = await openSurvey(h, p, spec, true);
    // The survey's first map tiles keep the back end busy for a moment after opening: let them land.
    await p.waitForFunction(() => window.__ostramereTestHost.map.areTilesLoaded(), null, { timeout: 60000 });
    await p.waitForTimeout(500);
    const bare = () =>
      p.evaluate(async (id) => {
        const t0 = performance.now();
        const got = await window.__ostramereTestHost.invoke("list_media", { id });
        window.__benchMediaCount = Array.isArray(got) ? got.length : (got.items ?? got.media ?? []).length;
        return performance.now() - t0;
      }, id);
    // Warm like the page's own call: the archive was opened just now either way.
    await bare();
    const before = await bare();
    await p.evaluate(() => {
      window.__benchGrid = null;
      window.__benchPictures = new Promise((resolve) => {
        document.addEventListener("click", () => {
          const t0 = performance.now();
          const poll = () => {
            const grid = document.querySelector(".survey-media__grid");
            const tiles = grid ? grid.querySelectorAll("img") : [];
            if (tiles.length) {
              window.__benchGrid ??= performance.now() - t0;
              const box = grid.getBoundingClientRect();
              const inView = [...tiles].filter((img) => {
                const r = img.getBoundingClientRect();
                return r.bottom > box.top && r.top < box.bottom;
              });
              if (inView.every((img) => img.complete && img.naturalWidth > 0)) {
                return requestAnimationFrame(() => requestAnimationFrame(() => resolve({ grid: window.__benchGrid, pictures: performance.now() - t0, inView: inView.length })));
              }
            }
            requestAnimationFrame(poll);
          };
          poll();
        }, { capture: true, once: true });
      });
    });
    await p.getByTestId("dock").getByRole("tab", { name: /^Media/ }).click();
    const got = await p.evaluate(() => window.__benchPictures);
    const after = await bare();
    if (i === 0) {
      // The first page of the run warms the browser's caches: not counted.
      await shot(p, "bench-media-1400x900.png");
      const count = await p.evaluate(() => window.__benchMediaCount);
      check(count === 1202 && got.inView > 0, `list_media holds all ${count} photos and the page showed ${got.inView} of them`);
    } else {
      // One call just before and one just after the page's own: a busy moment weighs on both sides.
      bares.push(before, after);
      grids.push(got.grid);
      pictures.push(got.pictures);
    }
    await p.context().close();
  }
  report("media tab of 1,202 photos", "tab shown to tiles drawn", grids, "bare list_media round trip", bares, [
    `tab shown to the pictures in view decoded: ${ms(median(pictures))} (ratio ${(median(pictures) / median(bares)).toFixed(2)})`,
  ]);
}

// 5,000 WMS layers: "Fetch layers" to a ready picker, beside a bare DOMParser parse of the same text.
async function benchWms(h, work, runs) {
  const server = createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "application/xml" });
    res.end(doc);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const doc = manyLayerWms(base);
  const p = await h.openPage(1400, 900);
  const address = `${base}/wms?`;
  const parse = () =>
    p.evaluate(async (url) => {
      const text = await window.__ostramereTestHost.invoke("fetch_capabilities", { url });
      const t0 = performance.now();
      const d = new DOMParser().parseFromString(text, "application/xml");
      const parsed = performance.now() - t0;
      if (d.querySelector("parsererror")) throw new Error("the fixture is not XML");
      window.__benchNamedLayers = d.querySelectorAll("Layer > Name").length;
      return parsed;
    }, `${address}SERVICE=WMS&REQUEST=GetCapabilities`);
  const fetchOnly = () =>
    p.evaluate(async (url) => {
      const t0 = performance.now();
      await window.__ostramereTestHost.invoke("fetch_capabilities", { url });
      return performance.now() - t0;
    }, `${address}SERVICE=WMS&REQUEST=GetCapabilities`);
  const picker = async () => {
    await p.getByRole("button", { name: "Add an online basemap" }).click();
    const d = p.getByRole("dialog", { name: "Add an online layer" });
    await d.getByRole("combobox", { name: "Source" }).selectOption("wms");
    await d.getByRole("textbox", { name: "Service address" }).fill(address);
    const fetchButton = d.getByRole("button", { name: "Fetch layers" });
    await armTimer(p, () => {
      const selects = [...document.querySelectorAll("[role=dialog] select")];
      return selects.some((s) => s.options.length === 5000 && s.value === "layer_1");
    });
    await fetchButton.click();
    const t = await timed(p);
    await d.getByRole("button", { name: "Cancel" }).click();
    return t;
  };
  await parse();
  await picker();
  const pages = [], bares = [], fetches = [];
  for (let i = 0; i < runs; i++) {
    if (i % 2) bares.push(await parse());
    pages.push(await picker());
    if (!(i % 2)) bares.push(await parse());
    fetches.push(await fetchOnly());
  }
  const named = await p.evaluate(() => window.__benchNamedLayers);
  check(named >= 5000, `the bare parse found ${named} named layers; the picker offered 5000`);
  await p.context().close();
  server.close();
  report(`WMS capabilities of 5,000 layers (${(doc.length / 1048576).toFixed(1)} MiB)`, '"Fetch layers" to a ready picker', pages,
    "bare DOMParser parse", bares, [`bare fetch_capabilities round trip: ${ms(median(fetches))}`]);
}

// The "cards" report of a large survey: gather and layout time and peak heap, beside the bare data reads.
async function benchReport(h, work, runs, rows, photos) {
  // One layer: past 1,500 objects no row is located, so the data reads are the page reads.
  const spec = { path: join(work, "big.ketlo"), title: "Bench", kind: "full", big: rows, small: 0, photos };
  await h.route("POST", "/__test/archive", spec);
  const builds = [];
  const reads = [];
  for (let i = 0; i < runs; i++) {
    const p = await h.openPage(1400, 900);
    const id = await openSurvey(h, p, spec, true);
    const cdp = await p.context().newCDPSession(p);
    const heapPeak = async (work) => {
      await cdp.send("HeapProfiler.collectGarbage");
      const before = (await cdp.send("Runtime.getHeapUsage")).usedSize;
      let peak = before;
      let on = true;
      const sampler = (async () => {
        while (on) {
          const { usedSize } = await cdp.send("Runtime.getHeapUsage");
          peak = Math.max(peak, usedSize);
          await new Promise((r) => setTimeout(r, 50));
        }
      })();
      try {
        return { result: await work(), before, peak };
      } finally {
        on = false;
        await sampler;
      }
    };
    const bare = () =>
      heapPeak(() =>
        p.evaluate(async ([id, tables]) => {
          const invoke = window.__ostramereTestHost.invoke;
          const t0 = performance.now();
          const held = [await invoke("list_media", { id })];
          for (const table of tables) {
            for (let page = 0, read = 0; ; page++) {
              const got = await invoke("query_rows", { id, source: "survey", table, query: { page, page_size: 1000, sort_column: "created_at", sort_desc: false } });
              held.push(got);
              read += got.rows.length;
              if (!got.rows.length || read >= got.total) break;
            }
          }
          return { ms: performance.now() - t0, pages: held.length - 1 };
        }, [id, ["sites", "trees"]]),
      );
    const build = async () => {
      const out = join(work, `report-${i}.pdf`);
      await h.route("POST", "/__test/dialog", [out]);
      await p.getByTestId("survey-bar").getByRole("button", { name: "Report" }).click();
      const dialog = p.getByRole("dialog", { name: "Survey report" });
      await dialog.getByRole("radio", { name: "Cards", exact: true }).waitFor();
      // Page times of the build's back-end traffic: the save dialog's answer
      // starts the build, the last data read ends the gathering, the bytes
      // leaving for the back end end the layout. (Progress texts are no
      // clock: the page draws only some of them.)
      await p.evaluate(() => {
        const log = (window.__benchLog = { reads: 0 });
        const send = window.fetch;
        window.fetch = async (url, init) => {
          const u = String(url);
          if (u.endsWith("/ipc/save_file")) log.saved = performance.now();
          const answer = await send(url, init);
          if (u.endsWith("/ipc/pick_save")) log.start = performance.now();
          if (/\/ipc\/(list_media|query_rows|get_row)$|\/photo\//.test(u)) {
            await answer.clone().arrayBuffer().catch(() => undefined);
            log.gathered = performance.now();
            log.reads++;
          }
          return answer;
        };
      });
      const done = heapPeak(async () => {
        await dialog.getByRole("button", { name: "Create PDF…" }).click();
        await dialog.getByRole("button", { name: "Show in folder" }).waitFor({ timeout: 3600000 });
        return p.evaluate(() => window.__benchLog);
      });
      const got = await done;
      rmSync(out, { force: true });
      const { start, gathered, saved, reads } = got.result;
      if (!start || !gathered || !saved) throw new Error(`a build step went unseen: ${JSON.stringify(got.result)}`);
      return { gather: gathered - start, layout: saved - gathered, reads, heap: got.peak, heapBefore: got.before };
    };
    if (i % 2) reads.push(await bare());
    builds.push(await build());
    if (!(i % 2)) reads.push(await bare());
    await p.context().close();
  }
  const gather = median(builds.map((b) => b.gather));
  const layout = median(builds.map((b) => b.layout));
  const bareMs = median(reads.map((r) => r.result.ms));
  const heap = median(builds.map((b) => b.heap));
  const bareHeap = median(reads.map((r) => r.peak));
  report(`"cards" report of ${rows.toLocaleString("en")} rows and ${(photos + 2).toLocaleString("en")} photos`, "gather + layout",
    builds.map((b) => b.gather + b.layout), `bare reads (list_media, ${reads[0].result.pages} query_rows pages)`, reads.map((r) => r.result.ms), [
      `gather ${ms(gather)} (ratio ${(gather / bareMs).toFixed(2)}, ${builds[0].reads} reads and photos), layout ${ms(layout)}`,
      `peak JS heap: report ${mib(heap)} (${mib(median(builds.map((b) => b.heapBefore)))} before), bare reads ${mib(bareHeap)} (ratio ${(heap / bareHeap).toFixed(2)})`,
    ]);
}

const o = options(process.argv.slice(2));
printLoad("start");
const h = await startHarness();
const work = mkdtempSync(join(tmpdir(), "ostramere-page-bench-"));
try {
  if (o.only.includes("table")) await benchTable(h, work, o.runs);
  if (o.only.includes("media")) await benchMedia(h, work, o.runs);
  if (o.only.includes("wms")) await benchWms(h, work, o.runs);
  if (o.only.includes("report")) await benchReport(h, work, o.reportRuns, o.reportRows, o.reportPhotos);
  console.log("\nsummary (median page time / median bare time)");
  for (const r of results) console.log(`  ${r.ratio.toFixed(2).padStart(7)}  ${r.name}`);
  if (h.outside.length) console.log(`requests to outside hosts: ${h.outside.join(" ")}`);
  printLoad("end");
  if (failed.length) {
    console.log(`${failed.length} check(s) failed: those ratios compare unequal work`);
    process.exitCode = 1;
  }
} finally {
  await h.stop();
  rmSync(work, { recursive: true, force: true });
}
