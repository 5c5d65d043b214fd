import { useVirtualizer } from "@tanstack/react-virtual";
import { ChevronLeft, ChevronRight, Crosshair, Loader2 } from "lucide-react";
import { memo, useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { errorText, type RowPage, type RowQuery } from "../../backend";
import { CopyButton } from "../../components/kit/CopyButton";
import { formatCount } from "../../lib/format";
import {
  columnTracks, headerLabel, nextSort, pageCount, pageCsv, pageTexts, rowQuery, statusText, type SortKey, type TableEntry,
} from "./rules";
import "./AttributeTable.css";
import { useNewestAnswer } from "../../lib/newest";

export interface Selected {
  source: string;
  table: string;
  fid: number;
}

interface Props {
  entries: readonly TableEntry[];
  fetchRows(entry: TableEntry, query: RowQuery): Promise<RowPage>;
  selection: Selected | null;
  /** A table asked for from outside (the layers panel), bumped per request. */
  request?: { source: string; table: string; n: number } | null;
  onSelect(sel: Selected, follow: boolean): void;
}

const same = (a: { source: string; table: string } | null | undefined, b: { source: string; table: string } | null | undefined) =>
  !!a && !!b && a.source === b.source && a.table === b.table;

const ROW_TITLE = "Click to select on the map; double-click to copy as JSON";

interface RowProps {
  index: number;
  start: number;
  picked: boolean;
  pinned: string | null;
  shown: readonly string[];
  /** The place of the first column in view among all columns. */
  from: number;
  text(index: number, column: string): string | null;
  measure(el: Element | null): void;
  onPick(index: number): void;
  onCopy(index: number): void;
}

// Rows stay put while the grid scrolls down: a row draws again only when its
// place, its selection or the columns in view change.
const Row = memo(function Row({ index, start, picked, pinned, shown, from, text, measure, onPick, onCopy }: RowProps) {
  const cell = (c: string, at: number, pin: boolean) => {
    const t = text(index, c);
    return (
      <div key={c} role="gridcell" aria-colindex={at + 1} className={"attr-table__td" + (pin ? " is-pinned" : "") + (t === null ? " is-null" : "")}>
        {t ?? "-"}
      </div>
    );
  };
  return (
    <div
      data-index={index} ref={measure} role="row" aria-selected={picked}
      className={"attr-table__row" + (index % 2 ? " is-odd" : "") + (picked ? " is-selected" : "")}
      style={{ transform: `translateY(${start}px)` }}
      title={ROW_TITLE}
      onClick={() => onPick(index)}
      onDoubleClick={() => onCopy(index)}
    >
      {pinned !== null && cell(pinned, 0, true)}
      <div className="attr-table__gap" aria-hidden />
      {shown.map((c, k) => cell(c, from + k, false))}
    </div>
  );
});

export function AttributeTable({ entries, fetchRows, selection, request, onSelect }: Props) {
  const [current, setCurrent] = useState<{ source: string; table: string } | null>(entries[0] ?? null);
  const [page, setPage] = useState(0);
  const [sort, setSort] = useState<SortKey[]>([]);
  const [filterColumn, setFilterColumn] = useState<string | null>(null);
  const [typed, setTyped] = useState("");
  const [filterText, setFilterText] = useState("");
  const [shown, setShown] = useState<RowPage | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [pending, setPending] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [follow, setFollow] = useState(true);
  const [widths, setWidths] = useState<Record<string, number>>({});
  const ticket = useNewestAnswer();
  const scroller = useRef<HTMLDivElement>(null);

  const entry = entries.find((e) => same(e, current)) ?? null;

  const reset = (to: { source: string; table: string } | null) => {
    setCurrent(to ? { source: to.source, table: to.table } : null);
    setSort([]);
    setFilterColumn(null);
    setTyped("");
    setFilterText("");
    setPage(0);
  };

  // The list changed: keep the table when still listed, else the first.
  useEffect(() => {
    if (!entries.some((e) => same(e, current))) reset(entries[0] ?? null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [entries]);

  useEffect(() => {
    if (request && entries.some((e) => same(e, request))) reset(request);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request?.n]);

  useEffect(() => {
    if (selection && !same(selection, current) && entries.some((e) => same(e, selection))) reset(selection);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selection]);

  useEffect(() => {
    const t = window.setTimeout(() => {
      setFilterText(typed);
      setPage(0);
    }, 200);
    return () => window.clearTimeout(t);
  }, [typed]);

  useEffect(() => {
    if (!entry) return;
    const mine = ticket.begin();
    setPending(true);
    fetchRows(entry, rowQuery({ page, sort, filterColumn, filterText })).then(
      (answer) => {
        if (!mine()) return;
        setShown(answer);
        setError(null);
        setPending(false);
      },
      (err) => {
        if (!mine()) return;
        setError(errorText(err));
        setPending(false);
      },
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [entry?.source, entry?.table, page, sort, filterColumn, filterText]);

  const columns = useMemo(() => shown?.columns ?? [], [shown]);
  const rows = useMemo(() => shown?.rows ?? [], [shown]);
  const text = useMemo(() => pageTexts(rows), [rows]);
  const fidColumn = entry?.layer.fid_column ?? "fid";
  const width = (c: string) => widths[c] ?? (c === fidColumn ? 70 : 160);
  // The virtualiser hands out fresh functions each render; nothing here memoises them.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtual = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 28,
    overscan: 10,
  });
  // Column places are worked out again when the key changes: a new page's
  // columns or a resized column.
  const columnKey = useCallback((i: number) => `${columns[i]}\u0000${widths[columns[i]] ?? ""}`, [columns, widths]);
  const across = useVirtualizer({
    horizontal: true,
    count: columns.length,
    getScrollElement: () => scroller.current,
    estimateSize: (i) => width(columns[i]),
    getItemKey: columnKey,
    overscan: 3,
  });
  // The identifier column stays at the left edge while the others scroll under it.
  const pinned = columns[0] !== undefined && columns[0] === fidColumn ? columns[0] : null;
  const { shown: shownAt, template } = columnTracks(across.getVirtualItems(), pinned === null ? null : width(pinned));
  const shownKey = shownAt.map((i) => columns[i]).join("\u0000");
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const inView = useMemo(() => shownAt.map((i) => columns[i]), [shownKey]);
  const gridStyle = { "--attr-cols": template, "--attr-width": `${across.getTotalSize()}px` } as CSSProperties;

  // Handlers read the latest state through a ref so that rows keep one callback.
  const act = useRef({ pick: (_: number) => {}, copy: (_: number) => {} });
  const onPick = useCallback((i: number) => act.current.pick(i), []);
  const onCopy = useCallback((i: number) => act.current.copy(i), []);

  // Bring the selected row to the middle when it is on this page.
  useEffect(() => {
    if (!selection || !same(selection, entry)) return;
    const at = rows.findIndex((r) => r[fidColumn] === selection.fid);
    if (at >= 0) virtual.scrollToIndex(at, { align: "center" });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selection, rows]);

  const flash = (text: string) => {
    setNotice(text);
    window.setTimeout(() => setNotice((n) => (n === text ? null : n)), 1600);
  };

  if (!entries.length) return <div className="attr-table"><p className="attr-table__none">No tables to show.</p></div>;

  const total = shown?.total ?? 0;
  const pages = pageCount(total);
  const select = (r: Record<string, unknown>) => {
    const fid = r[fidColumn];
    if (entry && typeof fid === "number") onSelect({ source: entry.source, table: entry.table, fid }, follow);
  };
  const copyRow = async (r: Record<string, unknown>) => {
    try {
      await navigator.clipboard.writeText(JSON.stringify(r, null, 2));
      flash("Row copied as JSON");
    } catch {
      flash("Could not copy the row");
    }
  };
  const startResize = (c: string, e: React.PointerEvent) => {
    e.stopPropagation();
    const x0 = e.clientX;
    const w0 = width(c);
    const el = e.currentTarget as HTMLElement;
    el.setPointerCapture(e.pointerId);
    const move = (ev: PointerEvent) => setWidths((w) => ({ ...w, [c]: Math.max(40, w0 + ev.clientX - x0) }));
    const up = () => {
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", up);
    };
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", up);
  };
  act.current = { pick: (i) => select(rows[i]), copy: (i) => void copyRow(rows[i]) };
  const selectedIndex = selection && same(selection, entry) ? rows.findIndex((r) => r[fidColumn] === selection.fid) : -1;
  const onKey = (e: React.KeyboardEvent) => {
    if (!rows.length) return;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const next = Math.min(rows.length - 1, Math.max(0, selectedIndex + (e.key === "ArrowDown" ? 1 : -1)));
      select(rows[next]);
      virtual.scrollToIndex(next);
    } else if (e.key === "Enter" && selectedIndex >= 0) {
      select(rows[selectedIndex]);
    }
  };

  const from = shownAt[0] ?? 0;
  const header = (c: string, at: number, pin: boolean) => {
    const k = sort.find((s) => s.column === c);
    return (
      <div
        key={c} role="columnheader" aria-colindex={at + 1} title={c} className={"attr-table__th" + (pin ? " is-pinned" : "")}
        onClick={(e) => {
          setSort((s) => nextSort(s, c, e.shiftKey, rows[0]?.[c]));
          setPage(0);
        }}
        aria-sort={k ? (k.desc ? "descending" : "ascending") : "none"}
      >
        <span>{entry ? headerLabel(c, entry.layer) : c}</span>
        {k && <span aria-hidden>{k.desc ? "▼" : "▲"}</span>}
        <span className="attr-table__resize" onPointerDown={(e) => startResize(c, e)} onClick={(e) => e.stopPropagation()} />
      </div>
    );
  };

  return (
    <div className="attr-table">
      <div className="attr-table__tools">
        <select
          aria-label="Table"
          value={entry ? entries.indexOf(entry) : -1}
          onChange={(e) => reset(entries[Number(e.target.value)] ?? null)}
        >
          {entries.map((e, i) => (
            <option key={`${e.source}:${e.table}`} value={i}>{`${e.name} · ${formatCount(e.layer.feature_count)}`}</option>
          ))}
        </select>
        <select
          aria-label="Filter column"
          value={filterColumn ?? ""}
          onChange={(e) => {
            setFilterColumn(e.target.value || null);
            setPage(0);
          }}
        >
          <option value="">filter column...</option>
          {columns.map((c) => <option key={c} value={c}>{c}</option>)}
        </select>
        <input
          aria-label="Filter text" placeholder="contains..." value={typed} disabled={!filterColumn}
          onChange={(e) => setTyped(e.target.value)}
        />
        <label className="attr-table__follow" title="Zoom the map to a row when it is clicked">
          <input type="checkbox" checked={follow} onChange={() => setFollow(!follow)} />
          <Crosshair size={13} aria-hidden /> follow on map
        </label>
        {notice && <span className="attr-table__notice" role="status">{notice}</span>}
        <span className="attr-table__spacer" />
        <CopyButton label="CSV" title="Copy this page as CSV" text={() => pageCsv({ columns, rows })} />
      </div>
      {error && <p className="attr-table__error" role="alert">{error}</p>}
      <div
        className="attr-table__grid" ref={scroller} tabIndex={0} role="grid" aria-label="Rows" aria-busy={pending}
        aria-colcount={columns.length} style={gridStyle} onKeyDown={onKey}
      >
        <div className="attr-table__head" role="row">
          {pinned !== null && header(pinned, 0, true)}
          <div className="attr-table__gap" aria-hidden />
          {inView.map((c, k) => header(c, from + k, false))}
        </div>
        <div className="attr-table__body" style={{ height: virtual.getTotalSize() }}>
          {virtual.getVirtualItems().map((v) => (
            <Row
              key={v.key} index={v.index} start={v.start} picked={v.index === selectedIndex} pinned={pinned} shown={inView} from={from}
              text={text} measure={virtual.measureElement} onPick={onPick} onCopy={onCopy}
            />
          ))}
        </div>
      </div>
      <div className="attr-table__status">
        <span data-testid="table-status">{statusText(total, page, filterColumn, filterText)}</span>
        {pending && <Loader2 size={13} className="attr-table__busy" aria-label="Loading the page" />}
        <span className="attr-table__spacer" />
        <button className="icon-button" aria-label="Previous page" title="Previous page" disabled={page <= 0} onClick={() => setPage(page - 1)}>
          <ChevronLeft size={14} />
        </button>
        <button className="icon-button" aria-label="Next page" title="Next page" disabled={page >= pages - 1} onClick={() => setPage(page + 1)}>
          <ChevronRight size={14} />
        </button>
      </div>
    </div>
  );
}
