// "The newest answer wins": requests of one kind may overlap, and an answer
// that arrives after a newer request of the same kind was made is dropped.

import { useState } from "react";

export interface Newest {
  /** Starts a request; the function it gives tells whether that request is still the newest. */
  begin(): () => boolean;
  /** Drops whatever answers are still on their way. */
  drop(): void;
}

export function newestAnswer(): Newest {
  let latest = 0;
  return {
    begin() {
      const mine = ++latest;
      return () => mine === latest;
    },
    drop() {
      latest++;
    },
  };
}

/** One tracker for a component's lifetime. */
export function useNewestAnswer(): Newest {
  const [newest] = useState(newestAnswer);
  return newest;
}
