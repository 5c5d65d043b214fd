// The layer definition editor against the real back end: the table name
// following the name, the live checks, .shp names, definition text pasted and
// imported, the file reader's refusals, and a layer defined by keyboard only.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { shot, useHarness } from "./harness.js";

const h = useHarness({ name: "definitions" }, async () => {
  // A layer as a phone exports it, with a byte-order mark the reader drops.
  writeFileSync(join(h.work, "parcels.csv"), "\uFEFF# layer: Parcel boundaries\n# geometry: polygon\nparcel_id,T,Parcel ID,Y\ncondition,O,Condition,N,,good:Good|fair:Fair\n");
  writeFileSync(join(h.work, "big.csv"), "a,T,A\n".repeat((5 * 1024 * 1024) / 6 + 1));
  writeFileSync(join(h.work, "project.qvrd"), "{}");
  writeFileSync(join(h.work, "unpicked.csv"), "a,T,A\n");
});

async function openBundlePanel(p) {
  await p.getByRole("button", { name: "Bundle", exact: true }).first().click();
  const section = p.getByRole("region", { name: /^Layers · \d+$/ });
  await section.waitFor();
  return section;
}

async function newLayer(p, section) {
  await section.getByRole("button", { name: "Layer", exact: true }).click();
  const dialog = p.getByRole("dialog", { name: "New layer" });
  await dialog.waitFor();
  return dialog;
}

const tableField = (d) => d.getByTitle("The table's name in the export: a letter, then a-z, 0-9 and _");
const rowInput = (d, row, label) => d.locator("tbody tr").nth(row).getByLabel(label, { exact: true });

async function expectValue(locator, value) {
  const handle = await locator.elementHandle();
  await locator.page().waitForFunction(([el, v]) => el.value === v, [handle, value], { timeout: 5000 });
}

async function expectText(locator, text) {
  const handle = await locator.elementHandle();
  await locator.page().waitForFunction(([el, t]) => el.textContent === t, [handle, text], { timeout: 5000 });
}

test("a new layer: table name, checks, .shp names, a taken table and definition text in a large window", async () => {
  const p = await h.openPage(1600, 1000);
  const section = await openBundlePanel(p);
  let dialog = await newLayer(p, section);
  const keep = dialog.getByRole("button", { name: "Keep the layer" });
  assert.equal(await dialog.getByPlaceholder("House condition").evaluate((el) => el === document.activeElement), true, "Name has focus");
  assert.equal(await dialog.getByText("No field of its own yet; the phone adds name and description itself.").isVisible(), true);

  // The table name follows the name until the table is typed in.
  await dialog.getByPlaceholder("House condition").fill("House condition");
  await expectValue(tableField(dialog), "house_condition");
  await tableField(dialog).fill("hc");
  await dialog.getByPlaceholder("House condition").fill("Houses");
  await p.waitForTimeout(400);
  assert.equal(await tableField(dialog).inputValue(), "hc");

  // A number default that is no number is the back end's problem, and blocks Keep.
  await dialog.getByRole("button", { name: "Field", exact: true }).click();
  await rowInput(dialog, 0, "Id").fill("floors");
  await rowInput(dialog, 0, "Type").selectOption("N");
  await rowInput(dialog, 0, "Default").fill("abc");
  const problems = dialog.getByRole("alert", { name: "Problems" });
  await problems.waitFor();
  assert.equal(await problems.textContent(), 'Field "floors": The default "abc" is not a number: write digits, with a full stop for decimals, such as 2.5.');
  assert.equal(await keep.isDisabled(), true);
  assert.equal(await keep.getAttribute("title"), "Give the layer a name, and correct what is listed above");
  await rowInput(dialog, 0, "Default").fill("2");
  await problems.waitFor({ state: "detached" });

  // Ids sharing their first ten characters get distinct .shp names.
  for (const [row, id] of [[1, "condition_a"], [2, "condition_b"]]) {
    await dialog.getByRole("button", { name: "Field", exact: true }).click();
    await rowInput(dialog, row, "Id").fill(id);
  }
  const shp = dialog.getByTestId("shp-name");
  await expectText(shp.nth(2), "conditio_2");
  assert.deepEqual(await shp.allTextContents(), ["floors", "condition_", "conditio_2"]);
  await p.waitForFunction(() => ![...document.querySelectorAll("button")].find((b) => b.textContent === "Keep the layer")?.disabled);
  await shot(p, "definitions-editor-1600x1000.png");
  await keep.click();
  await dialog.waitFor({ state: "detached" });
  assert.match(await section.textContent(), /Houses.*point · 3 fields/);

  // A second layer may not take the first one's table.
  dialog = await newLayer(p, section);
  assert.equal(await tableField(dialog).inputValue(), "layer");
  await dialog.getByPlaceholder("House condition").fill("Sheds");
  // The table follows the name first: an answer landing while "hc" is being
  // typed would move the caret and leave "shedshc".
  await expectValue(tableField(dialog), "sheds");
  await tableField(dialog).fill("hc");
  await dialog.getByText("Another layer in the bundle has this table name.").waitFor();
  assert.equal(await tableField(dialog).getAttribute("aria-invalid"), "true");
  await p.waitForTimeout(400);
  assert.equal(await keep.isDisabled(), true);

  // Pasted text with an error changes nothing and says where.
  await dialog.getByRole("button", { name: "Paste CSV" }).click();
  const box = dialog.getByLabel("Layer CSV");
  assert.equal(await dialog.getByRole("button", { name: "Read it" }).isDisabled(), true, "nothing to read yet");
  await box.fill("# layer: Sheds\n# geometry: point\nroof,ZZ,Roof\n");
  await dialog.getByRole("button", { name: "Read it" }).click();
  const diagnostics = dialog.getByTestId("definition-diagnostics");
  await diagnostics.waitFor();
  const lines = (await diagnostics.locator("li").allTextContents());
  assert.equal(await diagnostics.locator("p").textContent(), "1 error: nothing was read. Correct it and read the text again.");
  assert.equal(lines.length, 1);
  assert.equal(lines[0], 'Line 3: "ZZ" is not a field type: write one of T, TA, N, O, C, D, TM, DT, R, P, V.');
  assert.equal(await dialog.getByText("No field of its own yet; the phone adds name and description itself.").isVisible(), true);

  // Two layers in one text belong under the bundle's Layers.
  await box.fill("# layer: A\n# geometry: point\nx,T,X\n# layer: B\n# geometry: line\ny,T,Y\n");
  await dialog.getByRole("button", { name: "Read it" }).click();
  await expectText(dialog.getByTestId("definition-error"),
    "The text holds 2 definitions. Import it with CSV… under the bundle's Layers, where each becomes its own layer or form.");

  // Import CSV… reads a picked file through the definition text reader; the name brings the table along.
  await h.route("POST", "/__test/dialog", [[join(h.work, "parcels.csv")]]);
  await dialog.getByRole("button", { name: "Import CSV…" }).click();
  await expectValue(dialog.getByPlaceholder("House condition"), "Parcel boundaries");
  await expectValue(tableField(dialog), "parcel_boundaries");
  assert.equal(await dialog.getByRole("combobox", { name: "Geometry" }).inputValue(), "polygon");
  assert.equal(await rowInput(dialog, 1, "Options").inputValue(), "good:Good|fair:Fair");
  assert.equal(await dialog.getByLabel("Layer CSV").count(), 0, "the paste box closed");
  assert.equal(await dialog.getByTestId("definition-error").count(), 0);

  // The reader's refusals reach the error line; the layer stays as it was.
  const refusals = [
    ["big.csv", "The file is too large to be a definition text"],
    ["project.qvrd", "Only a .csv, .tsv or .txt file is read this way"],
  ];
  for (const [file, text] of refusals) {
    await h.route("POST", "/__test/dialog", [[join(h.work, file)]]);
    await dialog.getByRole("button", { name: "Import CSV…" }).click();
    await expectText(dialog.getByTestId("definition-error"), text);
  }
  assert.equal(await dialog.locator("tbody tr").count(), 2);
  await shot(p, "definitions-import-1600x1000.png");
  await dialog.getByRole("button", { name: "Cancel", exact: true }).last().click();
  await dialog.waitFor({ state: "detached" });
  assert.match(await section.textContent(), /Layers · 1/);

  // A path no dialog gave is refused before anything is read.
  const unpicked = join(h.work, "unpicked.csv");
  const reply = await fetch(h.info.url + "/ipc/read_definition_text", {
    method: "POST",
    headers: { "x-ostramere-token": h.info.token, "Content-Type": "application/json" },
    body: JSON.stringify({ path: unpicked }),
  });
  assert.notEqual(reply.status, 200);
  assert.equal(await reply.json(), `${unpicked} was not chosen through a dialog; Ostramere only opens and writes what you picked`);
  await p.context().close();
});

async function tabUntil(p, reached, key = "Tab", most = 80) {
  for (let i = 0; i < most; i++) {
    await p.keyboard.press(key);
    if (await p.evaluate(reached)) return;
  }
  assert.fail(`${key} never reached ${reached}`);
}

async function tabTo(p, name, most = 80) {
  for (let i = 0; i < most; i++) {
    await p.keyboard.press("Tab");
    const here = await p.evaluate(() => document.activeElement?.getAttribute("aria-label") || document.activeElement?.textContent || "");
    if (here === name) return;
  }
  assert.fail(`Tab never reached ${name}`);
}

test("at 900×600, by keyboard only: a layer with one field is defined and kept, and the bundle exported", async () => {
  const p = await h.openPage(900, 600);
  await p.getByRole("button", { name: "Bundle", exact: true }).first().focus();
  await p.keyboard.press("Enter");
  const section = p.getByRole("region", { name: /^Layers · \d+$/ });
  await section.waitFor();
  await tabTo(p, "Layer");
  await p.keyboard.press("Enter");
  const dialog = p.getByRole("dialog", { name: "New layer" });
  await dialog.waitFor();
  await p.keyboard.type("Trees");
  await expectValue(tableField(dialog), "trees");
  await tabTo(p, "Field");
  await p.keyboard.press("Enter");
  // The new field's id takes the focus.
  await p.keyboard.type("species");
  await p.keyboard.press("Tab");
  await p.keyboard.press("Tab");
  await p.keyboard.type("Species");
  assert.equal(await rowInput(dialog, 0, "Label").inputValue(), "Species");
  const keep = dialog.getByRole("button", { name: "Keep the layer" });
  await p.waitForFunction(() => ![...document.querySelectorAll("button")].find((b) => b.textContent === "Keep the layer")?.disabled);
  // The footer stays on screen at the smallest window.
  const foot = await dialog.locator("footer").boundingBox();
  assert.ok(foot && foot.y + foot.height <= 600, "the footer is visible");
  await shot(p, "definitions-editor-900x600.png");
  await tabTo(p, "Keep the layer");
  assert.equal(await keep.evaluate((b) => b === document.activeElement), true);
  await p.keyboard.press("Enter");
  await dialog.waitFor({ state: "detached" });
  assert.match(await section.textContent(), /Trees\s*point · 1 field(?!s)/);
  assert.equal(await p.evaluate(() => document.activeElement?.textContent), "Layer", "focus is back on Layer");

  // Escape closes the editor without keeping.
  await p.keyboard.press("Enter");
  await p.getByRole("dialog", { name: "New layer" }).waitFor();
  await p.keyboard.press("Escape");
  await p.getByRole("dialog").waitFor({ state: "detached" });
  assert.match(await section.textContent(), /Layers · 1/);

  // The bundle goes out by keyboard too: a title, where to save it, Export.
  await tabUntil(p, () => document.activeElement?.id === "bundle-title", "Shift+Tab");
  await p.keyboard.type("Keyboard job");
  const out = join(h.work, "keyboard.ketlo");
  await h.route("POST", "/__test/dialog", [out]);
  await tabTo(p, "Browse");
  await p.keyboard.press("Enter");
  await p.waitForFunction((o) => document.querySelector("#bundle-out")?.value === o, out);
  await tabTo(p, "Export bundle");
  await p.keyboard.press("Enter");
  const result = p.getByTestId("bundle-result");
  await result.waitFor({ timeout: 120000 });
  assert.match(await result.textContent(), /^keyboard\.ketlo · [\d.]+ (B|KB|MB) · \d+ entries1 layer/);
  assert.ok(existsSync(out));
  await p.context().close();
});
