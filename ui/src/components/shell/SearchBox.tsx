import { Loader2, Search } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { errorText, surveysApi, type BackupInfo, type LayerInfo, type SearchHit } from "../../backend";
import { groupHits, hitDetail, hitListPlace, hitsText, hitTitle, SEARCH_LIMIT, type HitListPlace } from "./search";
import "./SearchBox.css";
import { useNewestAnswer } from "../../lib/newest";

interface Props {
  archive: BackupInfo;
  onPick(hit: SearchHit): void;
  onShowAll(hits: SearchHit[]): void;
  /** Indexes a layer left out of the search index; rejects with the failure. */
  onIndexLayer(layer: LayerInfo): Promise<void>;
}

/** The survey's search: 150 ms after the last key, at most 200 hits, grouped by table. */
export function SearchBox({ archive, onPick, onShowAll, onIndexLayer }: Props) {
  const [text, setText] = useState("");
  const [hits, setHits] = useState<SearchHit[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const [indexing, setIndexing] = useState<string | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const ticket = useNewestAnswer();

  // Another archive starts afresh (the box is keyed by archive in the survey bar).
  useEffect(() => {
    const q = text.trim();
    const mine = ticket.begin();
    if (!q) return;
    const timer = window.setTimeout(() => {
      setRunning(true);
      surveysApi.search(archive.id, q, SEARCH_LIMIT).then(
        (found) => {
          if (!mine()) return;
          setHits(found);
          setActive(0);
          setError(null);
          setRunning(false);
        },
        (err) => {
          if (!mine()) return;
          setError(errorText(err));
          setRunning(false);
        },
      );
    }, 150);
    return () => window.clearTimeout(timer);
  }, [text, archive.id, ticket]);

  useEffect(() => {
    const down = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    window.addEventListener("mousedown", down);
    return () => window.removeEventListener("mousedown", down);
  }, []);

  const groups = useMemo(() => groupHits(hits), [hits]);
  const ordered = useMemo(() => groups.flatMap((g) => g.hits), [groups]);
  const unindexed = archive.layers.filter((l) => l.feature_count > 0 && !l.search_indexed);
  const blank = text.trim() === "";

  const change = (value: string) => {
    setText(value);
    setOpen(true);
    if (value.trim() === "") {
      ticket.drop();
      setHits([]);
      setError(null);
      setRunning(false);
    }
  };
  const pick = (h: SearchHit | undefined) => {
    if (!h) return;
    setOpen(false);
    onPick(h);
  };
  const key = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown") setActive((i) => Math.min(ordered.length - 1, i + 1));
    else if (e.key === "ArrowUp") setActive((i) => Math.max(0, i - 1));
    else if (e.key === "Enter") pick(ordered[active]);
    else if (e.key === "Escape") {
      setOpen(false);
      e.nativeEvent.preventDefault();
      e.nativeEvent.stopPropagation();
      return;
    } else return;
    e.preventDefault();
  };
  const index = async (layer: LayerInfo) => {
    setIndexing(layer.table);
    try {
      await onIndexLayer(layer);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setIndexing(null);
    }
  };

  const showList = open && (!blank || unindexed.length > 0);
  const place = useHitListPlace(box, showList);
  let n = -1;
  return (
    <div className="search" ref={box}>
      <div className="search__field">
        {running ? <Loader2 size={14} className="search__spin" aria-hidden /> : <Search size={14} aria-hidden />}
        <input
          value={text}
          placeholder="Search the survey..."
          aria-label="Search the survey"
          onFocus={() => setOpen(true)}
          onChange={(e) => change(e.target.value)}
          onKeyDown={key}
        />
      </div>
      {showList && (
        <div className="search__list" role="listbox" data-testid="search-list" style={place ?? undefined}>
          {error && <div className="search__error">{error}</div>}
          {!blank && !running && !hits.length && !error && <div className="search__none">No matches.</div>}
          {!blank && hits.length > 0 && (
            <div className="search__head">
              <span data-testid="search-count">{hitsText(hits.length)}</span>
              <button className="search__all" onClick={() => { setOpen(false); onShowAll(hits); }}>Show all on map</button>
            </div>
          )}
          {!blank && groups.map((g) => (
            <div key={g.title} className="search__group">
              <div className="search__title">{`${g.title} (${g.hits.length})`}</div>
              {g.hits.map((h) => {
                const i = ++n;
                return (
                  <div key={`${h.source}/${h.table}/${h.fid}`} role="option" aria-selected={i === active}
                    className={"search__hit" + (i === active ? " is-active" : "")}
                    onMouseEnter={() => setActive(i)} onMouseDown={(e) => e.preventDefault()} onClick={() => pick(h)}>
                    <div>{hitTitle(h)}</div>
                    <div className="search__snippet">{hitDetail(h)}</div>
                  </div>
                );
              })}
            </div>
          ))}
          {unindexed.length > 0 && (
            <div className="search__foot">
              <span>Not searched (large):</span>
              {unindexed.map((l) => (
                <button key={`${l.source}/${l.table}`} className="button" disabled={indexing !== null} onClick={() => void index(l)}>
                  {indexing === l.table ? "indexing..." : `index ${l.table}`}
                </button>
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}

/**
 * The hit list's place while it shows, kept inside the bar the box sits in
 * (it spans the map column, whose overflow would cut the list) and the window:
 * a long title line pushes the box right and narrows it.
 */
function useHitListPlace(box: React.RefObject<HTMLDivElement | null>, shown: boolean): HitListPlace | null {
  const [place, setPlace] = useState<HitListPlace | null>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (!shown || !el) return;
    const bar = el.parentElement ?? document.documentElement;
    const measure = () => {
      const b = el.getBoundingClientRect();
      const area = bar.getBoundingClientRect();
      const next = hitListPlace(b, { left: Math.max(0, area.left), right: Math.min(window.innerWidth, area.right) });
      setPlace((was) => (was && was.left === next.left && was.width === next.width ? was : next));
    };
    measure();
    const watch = new ResizeObserver(measure);
    watch.observe(el);
    watch.observe(bar);
    return () => watch.disconnect();
  }, [box, shown]);
  return place;
}
