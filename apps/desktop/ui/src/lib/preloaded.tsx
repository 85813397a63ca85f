// A component whose code is fetched on demand, and which renders at once when its code is there.
// React's `lazy` suspends the first render of its component even when the code arrived long
// before (it learns so only by awaiting the import), and React then keeps the fallback on screen
// for a while before it commits the content: a window shown once its content is built would show
// its empty frame for that while, the first time only.
import { lazy, useState, type ComponentType } from 'react';

export function preloaded<P extends object>(load: () => Promise<{ default: ComponentType<P> }>) {
  let loaded: ComponentType<P> | null = null;
  const fetch = () =>
    load().then((module) => {
      loaded = module.default;
      return module;
    });
  const Lazy = lazy(fetch);
  function Preloaded(props: P) {
    // Chosen once for the element's life: a switch from the lazy one would mount it again.
    const [Component] = useState<ComponentType<P>>(() => loaded ?? Lazy);
    return <Component {...props} />;
  }
  return { load: fetch, Component: Preloaded };
}
