// The timeline wired to the workspace: entries per survey, the span, the
// cutoff, and the map's filter.

import { useCallback, useEffect, useMemo, useState } from "react";
import { isTestHost, surveysApi, type TimelineEntry } from "../../backend";
import { surveyTableColor } from "../../lib/colors";
import { activeArchive, useDocuments } from "../../state/documents";
import { selectObject } from "../../state/selection";
import { mapInstance } from "../basemaps/mount";
import { applyCutoff } from "./mapFilter";
import { cutoffText, timelineSpan } from "./rules";
import { Timeline } from "./Timeline";

const cache = new Map<string, Promise<TimelineEntry[]>>();

export function TimelineHost() {
  const info = useDocuments(activeArchive);
  const [entries, setEntries] = useState<{ id: string; list: TimelineEntry[] } | null>(null);
  const [cutoff, setCutoff] = useState<number | null>(null);

  useEffect(() => {
    if (!info) return;
    let live = true;
    if (!cache.has(info.id)) cache.set(info.id, surveysApi.timeline(info.id).catch(() => []));
    void cache.get(info.id)!.then((list) => {
      if (live) setEntries({ id: info.id, list });
    });
    return () => {
      live = false;
      setCutoff(null);
    };
  }, [info]);

  const list = useMemo(() => (info && entries?.id === info.id ? entries.list : []), [info, entries]);
  const span = useMemo(() => (info ? timelineSpan(list, info.start_time, info.end_time) : null), [info, list]);
  const text = cutoffText(list, cutoff);

  useEffect(() => {
    const map = mapInstance();
    if (!map) return;
    const apply = () => applyCutoff(map, info, text);
    apply();
    if (text === null) return;
    // Layers of a newly built archive arrive later: they get the cutoff too.
    map.on("styledata", apply);
    return () => {
      map.off("styledata", apply);
    };
  }, [info, text]);

  useEffect(() => {
    if (!isTestHost) return;
    const hook = (window as { __ostramereTestHost?: Record<string, unknown> }).__ostramereTestHost;
    if (hook) hook.timeline = { entries: list, setCutoff, cutoffText: text };
  }, [list, text]);

  const colorOf = useCallback(
    (table: string) => {
      const l = info?.layers.find((x) => x.source === "survey" && x.table === table);
      return l ? surveyTableColor(l.table, l.colour, null) : "#04424E";
    },
    [info],
  );
  const nameOf = (table: string) => info?.layers.find((x) => x.source === "survey" && x.table === table)?.display_name || table;
  const pick = (e: TimelineEntry) => void selectObject({ source: "survey", table: e.table, fid: e.fid }, true);

  if (!info || !span || !list.length) return null;
  return <Timeline entries={list} span={span} cutoff={cutoff} setCutoff={setCutoff} colorOf={colorOf} nameOf={nameOf} pick={pick} />;
}
