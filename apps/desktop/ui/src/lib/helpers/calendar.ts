// Calendar arithmetic in local time, and the statistics' period starts (in UTC fields, as the
// core writes its day keys: the UTC midnight carrying the local calendar date).
export type Period = 'Day' | 'Week' | 'Month' | 'Year';

export function startOfDay(d: Date): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}
export function endOfDay(d: Date): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), 23, 59, 59, 999);
}
export function addDays(d: Date, days: number): Date {
  const r = new Date(d);
  r.setDate(r.getDate() + days);
  return r;
}
export function addMonths(d: Date, months: number): Date {
  const r = new Date(d);
  r.setMonth(r.getMonth() + months);
  return r;
}
export function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}
/** The seven local midnights from the Monday of the date's week to the Sunday. */
export function weekDays(d: Date = new Date()): Date[] {
  const monday = addDays(startOfDay(d), -((d.getDay() + 6) % 7));
  return Array.from({ length: 7 }, (_, i) => addDays(monday, i));
}
/** The UTC midnight on the date's local calendar day. */
export function utcDateOfLocalDay(d: Date): Date {
  return new Date(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()));
}

export function startOfPeriod(d: Date, period: Period): Date {
  const y = d.getUTCFullYear();
  const m = d.getUTCMonth();
  const day = d.getUTCDate();
  if (period === 'Day') return new Date(Date.UTC(y, m, day));
  if (period === 'Week') return new Date(Date.UTC(y, m, day - ((d.getUTCDay() + 6) % 7)));
  if (period === 'Month') return new Date(Date.UTC(y, m, 1));
  return new Date(Date.UTC(y, 0, 1));
}
export function nextPeriodStart(d: Date, period: Period): Date {
  const y = d.getUTCFullYear();
  const m = d.getUTCMonth();
  if (period === 'Day') return new Date(Date.UTC(y, m, d.getUTCDate() + 1));
  if (period === 'Week') return new Date(Date.UTC(y, m, d.getUTCDate() + 7));
  if (period === 'Month') return new Date(Date.UTC(y, m + 1, 1));
  return new Date(Date.UTC(y + 1, 0, 1));
}
export function periodStarts(from: Date, to: Date, period: Period): Date[] {
  const out: Date[] = [];
  const last = startOfPeriod(to, period).getTime();
  for (let d = startOfPeriod(from, period); d.getTime() <= last; d = nextPeriodStart(d, period)) out.push(d);
  return out;
}
