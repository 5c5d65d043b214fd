// Progress events from the back end: one hub per page fans each event out to
// the listeners whose filter it matches.

export type SubscriptionFilter = { jobId: string } | { path: string };

export type Unsubscribe = () => void;

export type EventHandler<P = unknown> = (payload: P) => void;

/**
 * A job-id filter keeps the payloads of that job; a path filter keeps the
 * payloads about that file. Exact text equality: letter case counts.
 */
export function matchesFilter(payload: unknown, filter: SubscriptionFilter): boolean {
  const record = (payload !== null && typeof payload === "object" ? payload : {}) as Record<
    string,
    unknown
  >;
  if ("jobId" in filter) return record.job_id === filter.jobId;
  return record.path === filter.path;
}

/**
 * Where events come from. `watch` is called when a name gets its first
 * listener and its return value when the last one goes, so a source only
 * listens for what the page wants.
 */
export interface EventSourceAdapter {
  watch(name: string, deliver: (payload: unknown) => void): () => void;
}

interface Listener {
  id: number;
  filter: SubscriptionFilter;
  handler: EventHandler;
}

export class EventHub {
  private readonly listeners = new Map<string, Listener[]>();
  private readonly unwatch = new Map<string, () => void>();
  private nextId = 1;

  constructor(private readonly source: EventSourceAdapter | null = null) {}

  /** Registers a listener; the returned function removes it (again is harmless). */
  listen(name: string, filter: SubscriptionFilter, handler: EventHandler): Unsubscribe {
    const listener: Listener = { id: this.nextId++, filter, handler };
    const list = this.listeners.get(name) ?? [];
    this.listeners.set(name, [...list, listener]);
    if (list.length === 0 && this.source && !this.unwatch.has(name)) {
      this.unwatch.set(
        name,
        this.source.watch(name, (payload) => this.emit(name, payload)),
      );
    }
    return () => this.drop(name, listener.id);
  }

  /** Delivers one event to every listener of its name whose filter matches. */
  emit(name: string, payload: unknown): void {
    // A copy: a handler that unsubscribes must not disturb this delivery.
    for (const { filter, handler } of [...(this.listeners.get(name) ?? [])]) {
      if (!matchesFilter(payload, filter)) continue;
      try {
        handler(payload);
      } catch (err) {
        // One screen's faulty handler must not keep the event from the others.
        console.error(`handler of ${name} failed`, err);
      }
    }
  }

  listenerCount(name: string): number {
    return this.listeners.get(name)?.length ?? 0;
  }

  private drop(name: string, id: number): void {
    const list = this.listeners.get(name);
    if (!list) return;
    const rest = list.filter((l) => l.id !== id);
    if (rest.length > 0) {
      this.listeners.set(name, rest);
      return;
    }
    this.listeners.delete(name);
    const stop = this.unwatch.get(name);
    this.unwatch.delete(name);
    stop?.();
  }
}

/** The page function the native back end calls with each event. */
export const NATIVE_EVENT_FUNCTION = "__ostramereEvent";

declare global {
  interface Window {
    __ostramereEvent?: (name: string, payload: unknown) => void;
  }
}

/**
 * Native window: the back end calls `window.__ostramereEvent(name, payload)`
 * with the payload already parsed. Installed once at start-up, before any
 * screen can start a job.
 */
export function installNativeEvents(target: Pick<Window, "__ostramereEvent">, hub: EventHub): void {
  target.__ostramereEvent = (name: string, payload: unknown) => hub.emit(name, payload);
}

/** The browser's EventSource, reduced to what the test host stream needs. */
export interface EventStream {
  addEventListener(type: string, listener: (ev: MessageEvent) => void): void;
  removeEventListener(type: string, listener: (ev: MessageEvent) => void): void;
}

/**
 * Test host: server-sent events whose event name is the back end's event name
 * and whose data is the JSON payload. The stream is opened at start-up so a
 * job's first events are not lost while a screen subscribes.
 */
export function serverSentEvents(stream: EventStream): EventSourceAdapter {
  return {
    watch(name, deliver) {
      const onMessage = (ev: MessageEvent) => {
        let payload: unknown;
        try {
          payload = JSON.parse(String(ev.data));
        } catch {
          console.error(`${name} event with data that is not JSON`, ev.data);
          return;
        }
        deliver(payload);
      };
      stream.addEventListener(name, onMessage);
      return () => stream.removeEventListener(name, onMessage);
    },
  };
}
