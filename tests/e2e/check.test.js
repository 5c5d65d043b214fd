// The survey check in the bottom dock against the real back end at the
// smallest window: the report, its filters, a finding shown on the map and
// the duplicate search.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { shot, useHarness } from "./harness.js";

const h = useHarness({ name: "check" });

test("the check tab checks the open survey once, filters the findings and looks for duplicates", async () => {
  const p = await h.openPage(900, 600);
  const archive = join(h.work, "full.ketlo");
  await h.route("POST", "/__test/archive", { path: archive, title: "Canal walk", kind: "full" });
  await h.route("POST", "/__test/dialog", [[archive]]);
  await p.getByRole("button", { name: "Survey", exact: true }).click();
  await p.getByTestId("survey-bar").waitFor({ timeout: 30000 });

  const dock = p.getByTestId("dock");
  await dock.getByRole("tab", { name: /^Check/ }).click();
  const counted = dock.getByRole("tab", { name: /^Check \([\d,]+\)$/ });
  await counted.waitFor({ timeout: 30000 });
  const shownN = (await counted.textContent()).match(/\(([\d,]+)\)/)[1];
  const n = Number(shownN.replace(/,/g, ""));
  const totals = dock.getByText(/[\d,]+ layers · [\d,]+ objects · [\d,]+ media/);
  await totals.waitFor();
  assert.match(await totals.getAttribute("title"), /^\d+ ms$/);

  if (n === 0) {
    await dock.getByText("Nothing to report.").waitFor();
    assert.equal(await dock.getByRole("button", { name: "Copy the findings as text" }).count(), 0);
  } else {
    await dock.getByRole("button", { name: `All ${shownN}` }).waitFor();
    const errors = dock.getByRole("button", { name: /^Errors [\d,]+$/ });
    const e = Number((await errors.textContent()).replace(/\D/g, ""));
    await errors.focus();
    await p.keyboard.press("Enter");
    assert.equal(await errors.getAttribute("aria-pressed"), "true");
    const rows = dock.getByTestId("check-findings").locator(".check__finding");
    if (e === 0) await dock.getByText("Nothing of that kind.").waitFor();
    else assert.ok((await rows.count()) > 0);
    await dock.getByRole("button", { name: `All ${shownN}` }).click();
    const first = dock.getByTestId("check-findings").getByTitle("Show on the map").first();
    if (await first.count()) {
      const layer = await first.locator("b").textContent();
      const fid = (await first.locator(".check__where").textContent()).match(/#(\d+)$/)[1];
      await first.focus();
      await p.keyboard.press("Enter");
      // The shell names the selected object beside the dock's tabs.
      await dock.getByText(`${layer} #${fid}`, { exact: true }).waitFor({ timeout: 10000 });
    }
  }

  await dock.getByRole("button", { name: "Look", exact: true }).click();
  await dock.getByText(/^(none found|\d+ pairs? to judge)/).waitFor({ timeout: 30000 });
  await shot(p, "check-900x600.png");

  // Coming back to the tab shows the stored report without a new check.
  await dock.getByRole("tab", { name: "Info" }).click();
  await counted.click();
  assert.equal(await dock.getByText("Checking the survey…").count(), 0);
  await totals.waitFor();
  await p.context().close();
});
