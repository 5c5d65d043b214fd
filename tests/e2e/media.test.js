// Photos and videos in a real browser against the real back end: the media
// tab and the object panel's tiles open one viewer that steps through the
// items by keyboard, plays a VP8 video from memory and hands focus back.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { shot, useHarness } from "./harness.js";

let media;

const h = useHarness({ name: "media" }, async () => {
  // The files are made by the browser itself: a JPEG, a small JPEG thumbnail
  // and a one-second VP8 WebM recorded from a canvas.
  const p = await h.openPage(400, 300);
  media = await p.evaluate(async () => {
    const canvas = document.createElement("canvas");
    canvas.width = 64;
    canvas.height = 48;
    const g = canvas.getContext("2d");
    const paint = (t) => {
      const grad = g.createLinearGradient(0, 0, 64, 48);
      grad.addColorStop(0, `hsl(${t % 360} 70% 50%)`);
      grad.addColorStop(1, "#123");
      g.fillStyle = grad;
      g.fillRect(0, 0, 64, 48);
    };
    paint(120);
    const bytes = async (blob) => Array.from(new Uint8Array(await blob.arrayBuffer()));
    const jpeg = await bytes(await new Promise((done) => canvas.toBlob(done, "image/jpeg", 0.8)));
    const thumb = canvas.toDataURL("image/jpeg", 0.5).split(",")[1];
    const recorder = new MediaRecorder(canvas.captureStream(15), { mimeType: "video/webm;codecs=vp8" });
    const parts = [];
    recorder.ondataavailable = (e) => parts.push(e.data);
    const stopped = new Promise((done) => (recorder.onstop = done));
    recorder.start();
    let t = 0;
    const timer = setInterval(() => paint((t += 20)), 60);
    await new Promise((done) => setTimeout(done, 1200));
    clearInterval(timer);
    recorder.stop();
    await stopped;
    const webm = await bytes(new Blob(parts, { type: "video/webm" }));
    return { jpeg, thumb, webm };
  });
  await p.context().close();
  assert.deepEqual(media.webm.slice(0, 4), [0x1a, 0x45, 0xdf, 0xa3], "the recording is a WebM file");
  assert.ok(Buffer.from(media.webm).includes("V_VP8"), "the recording is VP8");
});

/**
 * One plot whose "Pictures" field lists a photo with a thumbnail and a file the
 * export lacks, and whose "Clip" field holds the video; plus a photos table
 * kept as attributes with a text "geom" column.
 */
function plotsSpec(path, extra = {}) {
  return {
    path,
    title: "Media survey",
    layers: [
      {
        table: "plots", geometry_type: "POINT", rows: 1, text_columns: ["name"],
        columns: [
          { name: "pic", values: ["photos/plots-a.jpg"] },
          { name: "pic_items", values: [JSON.stringify([{ path: "photos/plots-a.jpg", seq: 0, thumb: media.thumb }, { path: "IMG_0001.jpg", seq: 1 }])] },
          { name: "clip", values: ["videos/plots-v.webm"] },
        ],
        registry_definition: {
          fields: [{ id: "name", type: "T", label: "Name" }, { id: "pic", type: "P", label: "Pictures" }, { id: "clip", type: "V", label: "Clip" }],
        },
      },
      {
        table: "photos", geometry_type: null, rows: 1, text_columns: [],
        columns: [{ name: "photo_path", values: ["photos/loose.jpg"] }, { name: "geom", values: ["POINT (10 50)"] }],
      },
    ],
    files: [["photos/plots-a.jpg", media.jpeg], ["photos/loose.jpg", media.jpeg], ["videos/plots-v.webm", media.webm]],
    ...extra,
  };
}

async function openSurvey(p, spec) {
  await h.route("POST", "/__test/archive", spec);
  await h.route("POST", "/__test/dialog", [[spec.path]]);
  await p.getByRole("button", { name: "Survey", exact: true }).click();
  await p.waitForFunction(() => window.__ostramereTestHost.map.getLayer("gpkg:survey:plots-circle"), null, { timeout: 30000 });
}

/** Steps the open viewer by a key and returns its " i / n". */
async function step(p, key) {
  await p.keyboard.press(key);
  return (await p.getByTestId("media-viewer-position").textContent()).trim();
}

test("media tab at 900×600: tiles, the viewer by keyboard through photo, missing file and a playing VP8 video, focus back", async () => {
  const p = await h.openPage(900, 600);
  await openSurvey(p, plotsSpec(join(h.work, "media.ketlo")));
  const dock = p.getByTestId("dock");
  await dock.getByRole("tab", { name: /^Media/ }).click();
  await dock.getByTestId("media-shown").waitFor({ timeout: 15000 });
  assert.equal(await dock.getByTestId("media-shown").textContent(), "4 shown · click to view, videos play in place");
  assert.ok(await dock.getByRole("button", { name: "Videos (1)" }).isVisible());
  await shot(p, "media-tab-900x600.png");

  // The first tile is the photos table's own row, then the plot's two pictures and its clip.
  const tiles = dock.locator(".media-tile");
  await tiles.nth(1).focus();
  await p.keyboard.press("Enter");
  const viewer = p.getByTestId("media-viewer");
  await viewer.waitFor();
  assert.equal((await p.getByTestId("media-viewer-position").textContent()).trim(), "2 / 4");
  assert.equal(await viewer.locator("strong").textContent(), "name 1 · Pictures");
  await p.waitForFunction(() => document.querySelector("[data-testid=media-photo]")?.naturalWidth === 64);

  assert.equal(await step(p, "ArrowRight"), "3 / 4");
  await viewer.getByText("IMG_0001.jpg — the file is not in this export.").waitFor();

  assert.equal(await step(p, "ArrowRight"), "4 / 4");
  const video = viewer.getByTestId("media-video");
  await video.waitFor({ timeout: 10000 });
  assert.match(await video.getAttribute("src"), /^blob:/);
  await p.waitForFunction(() => {
    const v = document.querySelector("[data-testid=media-video]");
    return v && v.readyState >= 2 && v.videoWidth === 64;
  }, null, { timeout: 10000 });
  await shot(p, "media-viewer-video-900x600.png");

  // Around the end to the first; the loose photo reads its file name.
  assert.equal(await step(p, "ArrowRight"), "1 / 4");
  assert.equal(await video.count(), 0);
  assert.equal(await viewer.locator("strong").textContent(), "loose.jpg");
  assert.equal(await step(p, "ArrowLeft"), "4 / 4");

  await p.keyboard.press("Escape");
  assert.equal(await viewer.count(), 0);
  assert.equal(await p.evaluate(() => document.activeElement?.classList.contains("media-tile")), true);
  assert.equal(await p.evaluate(() => [...document.querySelectorAll(".media-tile")].indexOf(document.activeElement)), 1);
  await p.context().close();
  assert.deepEqual(h.outside, []);
});

test("object panel: a media field's tiles with a thumbnail, a missing file and a marked video open the viewer", async () => {
  const p = await h.openPage(1400, 900);
  const path = join(h.work, "plots.gpkg");
  await h.route("POST", "/__test/archive", { ...plotsSpec(path), gpkg_only: true });
  await h.route("POST", "/__test/dialog", [[path]]);
  await p.getByRole("button", { name: "Add a vector file" }).click();
  await p.waitForFunction(() => {
    const m = window.__ostramereTestHost.map;
    const id = m.getStyle().layers.find((l) => l.id.startsWith("vec:") && l.id.endsWith(":plots-circle"))?.id;
    return id && m.areTilesLoaded() && m.queryRenderedFeatures({ layers: [id] }).length > 0;
  }, null, { timeout: 30000 });
  const target = await p.evaluate(() => {
    const m = window.__ostramereTestHost.map;
    const id = m.getStyle().layers.find((l) => l.id.endsWith(":plots-circle")).id;
    const pt = m.project(m.queryRenderedFeatures({ layers: [id] })[0].geometry.coordinates);
    const box = m.getCanvas().getBoundingClientRect();
    return { x: box.left + pt.x, y: box.top + pt.y };
  });
  await p.mouse.click(target.x, target.y);
  const panel = p.getByTestId("object-panel");
  const groups = panel.getByTestId("object-media");
  await groups.first().waitFor({ timeout: 10000 });
  assert.deepEqual(await groups.locator("h4").allTextContents(), ["Pictures · 2", "Clip · 1"]);
  const tiles = panel.locator(".object-panel__tile");
  assert.deepEqual(await tiles.locator(".object-panel__tile-caption").allTextContents(), ["plots-a.jpg", "IMG_0001.jpg", "plots-v.webm"]);
  assert.deepEqual(await tiles.evaluateAll((els) => els.map((e) => e.getAttribute("title"))), ["photos/plots-a.jpg", "IMG_0001.jpg", "videos/plots-v.webm"]);
  // Only the embedded thumbnail becomes a picture; the missing file and the video show symbols, the video a play mark.
  assert.deepEqual(await tiles.evaluateAll((els) => els.map((e) => [!!e.querySelector("img[src^='data:image/jpeg;base64,']"), !!e.querySelector(".media-thumb__play")])),
    [[true, false], [false, false], [false, true]]);
  // A vector file's object shows in the panel alone, with no popup over the map.
  assert.equal(await p.getByTestId("identify").count(), 0);
  // The media columns are not attributes.
  assert.equal(await panel.locator(".object-panel__attrs th", { hasText: /^pic_items$/ }).count(), 0);
  await shot(p, "media-object-panel-1400x900.png");

  await tiles.nth(0).click();
  const viewer = p.getByTestId("media-viewer");
  await viewer.waitFor();
  assert.equal((await p.getByTestId("media-viewer-position").textContent()).trim(), "1 / 3");
  assert.match(await viewer.getByTestId("media-photo").getAttribute("src"), /^data:image\/jpeg;base64,/);
  // Tab and Shift+Tab go round the viewer's own buttons, never to the covered page.
  for (const key of ["Tab", "Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
    await p.keyboard.press(key);
    assert.ok(await p.evaluate(() => !!document.activeElement?.closest("[data-testid=media-viewer]")), key);
  }
  assert.equal(await step(p, "ArrowRight"), "2 / 3");
  await viewer.getByText("IMG_0001.jpg — the file is not in this export.").waitFor();
  await shot(p, "media-viewer-missing-1400x900.png");
  assert.equal(await step(p, "ArrowRight"), "3 / 3");
  await viewer.getByText("plots-v.webm — the file is not in this export.").waitFor();
  // Escape closes the viewer only; the panel stays and the tile has the focus again.
  await p.keyboard.press("Escape");
  assert.equal(await viewer.count(), 0);
  assert.equal(await panel.count(), 1);
  assert.equal(await p.evaluate(() => document.activeElement?.classList.contains("object-panel__tile")), true);
  await p.context().close();
});

test("a media list that fails shows why instead of loading for ever", async () => {
  const p = await h.openPage(900, 600);
  // A videos table whose duration is a fraction: the listing refuses the value.
  const spec = plotsSpec(join(h.work, "failing.ketlo"));
  spec.layers.push({
    table: "videos", geometry_type: null, rows: 1, text_columns: [],
    columns: [{ name: "video_path", values: ["videos/plots-v.webm"] }, { name: "duration", type: "REAL", values: [1.5] }],
  });
  await openSurvey(p, spec);
  const dock = p.getByTestId("dock");
  await dock.getByRole("tab", { name: /^Media/ }).click();
  const alert = dock.getByRole("alert");
  await alert.waitFor({ timeout: 15000 });
  assert.match(await alert.textContent(), /Invalid column type Real .*duration/);
  assert.equal(await dock.getByText("Loading photos and videos…").count(), 0);
  await p.context().close();
});

for (const [width, height] of [[900, 600], [1600, 1000]]) {
  test(`at ${width}×${height}, the open media tab shows the next archive's photos and videos once it opens`, async () => {
    const p = await h.openPage(width, height);
    await openSurvey(p, plotsSpec(join(h.work, `first-${width}.ketlo`)));
    const dock = p.getByTestId("dock");
    await dock.getByRole("tab", { name: /^Media/ }).click();
    await dock.getByRole("button", { name: "All (4)" }).waitFor({ timeout: 15000 });

    // The second archive lacks the loose photos table: three items, and the tab stays where it is.
    const second = plotsSpec(join(h.work, `second-${width}.ketlo`), { title: "Second survey" });
    second.layers = second.layers.slice(0, 1);
    await openSurvey(p, second);
    await p.getByTestId("survey-bar").getByText("Second survey").waitFor({ timeout: 15000 });
    await dock.getByRole("button", { name: "All (3)" }).waitFor({ timeout: 15000 });
    assert.equal(await dock.getByRole("tab", { name: /^Media/ }).getAttribute("aria-selected"), "true");
    assert.equal(await dock.getByTestId("media-shown").textContent(), "3 shown · click to view, videos play in place");
    await shot(p, `media-next-archive-${width}x${height}.png`);
    await p.context().close();
  });
}
