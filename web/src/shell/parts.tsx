// Parts of the pages that a window loads only when it needs them, each a
// script of its own (see vite.config.ts): the settings role, and the prompt's
// later steps and tutorial (src/quickadd/parts.tsx).
import { createElement, Suspense, use, type ComponentType } from "react";

// Each part's script by its name; the build puts the addresses here, and a
// part's script hands its exports to `window.__tallyjotParts` under its name.
const partFiles = "__TALLYJOT_PART_FILES__" as unknown as Record<string, string>;

declare global {
  interface Window {
    __tallyjotParts?: Record<string, unknown>;
  }
}

function loadPart<M>(name: string): Promise<M> {
  return new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = partFiles[name] ?? "";
    script.onload = () => {
      const loaded = window.__tallyjotParts?.[name];
      if (loaded) resolve(loaded as M);
      else reject(new Error(`the part ${name} gave nothing`));
    };
    script.onerror = () => reject(new Error(`the part ${name} could not be loaded`));
    document.head.append(script);
  });
}

export interface Part<M> {
  // starts the load once; the same promise after
  preload(): Promise<M>;
  loaded(): M | undefined;
}

export function part<M>(name: string): Part<M> {
  let module: M | undefined;
  let loading: Promise<M> | undefined;
  const preload = () =>
    (loading ??= loadPart<M>(name).then((m) => {
      module = m;
      return m;
    }));
  return { preload, loaded: () => module };
}

// In a component: the part, suspending until it has loaded.
export function usePart<M>(of: Part<M>): M {
  return of.loaded() ?? use(of.preload());
}

// A component of a part: drawn at once when the part is loaded, else once
// it is (nothing meanwhile). With `until`, nothing is loaded or drawn before
// that prop is true.
export function partComponent<M, P extends object>(of: Part<M>, pick: (m: M) => ComponentType<P>, until?: keyof P) {
  // the part's own component, the same one at every render
  function Loaded(props: P) {
    return createElement(pick(usePart(of)), props);
  }
  return function PartComponent(props: P) {
    if (until !== undefined && !props[until] && of.loaded() === undefined) return null;
    return (
      <Suspense fallback={null}>
        <Loaded {...props} />
      </Suspense>
    );
  };
}
