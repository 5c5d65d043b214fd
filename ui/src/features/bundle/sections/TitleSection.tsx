import { changeSetup, useBundleSetup } from "../../../state/bundleSetup";

export function TitleSection({ busy }: { busy: boolean }) {
  const setup = useBundleSetup((s) => s);
  return (
    <section className="bundle__section" aria-labelledby="bundle-head">
      <h3 id="bundle-head">Bundle</h3>
      <label htmlFor="bundle-title">Title</label>
      <input id="bundle-title" placeholder="Kampung survey, October" value={setup.title} disabled={busy}
        onChange={(e) => changeSetup({ title: e.target.value })} />
      <label htmlFor="bundle-description">Description</label>
      <textarea id="bundle-description" rows={2} placeholder="Blocks A to C; parcels and house condition" value={setup.description} disabled={busy}
        onChange={(e) => changeSetup({ description: e.target.value })} />
    </section>
  );
}
