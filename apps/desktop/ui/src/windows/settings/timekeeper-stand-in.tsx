// Stand-in of the scheduler timeline view, loaded the first time the timekeeper dialog opens.
export default function TimekeeperStandIn() {
  return (
    <div className="flex size-full items-center justify-center text-sm text-muted-foreground">The reminder timeline shows here.</div>
  );
}
