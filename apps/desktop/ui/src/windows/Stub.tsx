// Placeholder root of a window until its real screens exist.
export function Stub({ title }: { title: string }) {
  return (
    <main className="flex h-full items-center justify-center rounded-2xl bg-neutral-900/90 text-neutral-100">
      <h1 className="text-lg font-semibold" data-window-root>
        {title}
      </h1>
    </main>
  );
}
