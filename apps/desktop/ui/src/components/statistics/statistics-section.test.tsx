// The statistics section in jsdom against the fake core: what the history chart shows while a new
// range is on its way.
import { act, configure, fireEvent, screen, waitFor } from '@testing-library/react';
import type { Root } from 'react-dom/client';
import { afterEach, expect, it, vi } from 'vitest';
import type { AggregationQuery } from '../../lib/bindings';
import { startPage } from '../../start';
import { FakeCore, defaultSettings } from '../../test/fakeCore';

configure({ asyncUtilTimeout: 8000 });
vi.setConfig({ testTimeout: 30000 });

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
  window.location.hash = '';
});

const group = (completion_rate: number) => ({
  stats: {
    completion_total: completion_rate,
    finished_session_count_total: 1,
    skipped_session_count_total: 0,
    snoozed_session_count_total: 0,
    breath_cycle_count: 4,
    inhalation_seconds_total: 16,
    in_hold_seconds_total: 0,
    exhalation_seconds_total: 16,
    out_hold_seconds_total: 0,
  },
  computed: { session_count: 1, completion_rate },
});

// A core with one session today, in every range.
function answering(core: FakeCore) {
  const today = new Date();
  const key = new Date(Date.UTC(today.getFullYear(), today.getMonth(), today.getDate())).toISOString().replace('.000', '');
  core.answer('get_stats_aggregation', (args) => {
    const query = args.query as AggregationQuery;
    const bucket = query.period === 'Month' ? key.slice(0, 8) + '01T00:00:00Z' : key;
    return { total: group(0.5), period_groups: { [bucket]: group(0.5) } };
  });
  core.answer('get_stats_insights', () => ({
    totals: group(0.5),
    total_breathing_seconds: 32,
    avg_session_seconds: 32,
    longest_session_seconds: 32,
    avg_breaths_per_session: 4,
    first_session_date: key,
    exhale_inhale_ratio: 1,
    avg_breath_seconds: 8,
    breaths_per_minute: 7.5,
    time_of_day: { morning: 1, afternoon: 0, evening: 0, night: 0 },
    weekday_counts: [1, 0, 0, 0, 0, 0, 0],
    active_days: 1,
    span_days: 7,
    consistency: 1 / 7,
    partial_completion_avg: 0,
  }));
  return core;
}

async function open(core: FakeCore, hash: string) {
  core.settings = { ...defaultSettings(), completed_onboarding: true };
  window.location.hash = hash;
  const element = document.createElement('div');
  document.body.append(element);
  core.install();
  await act(async () => {
    root = await startPage(element);
  });
}

it('opens with its figures: the section it replaces stays until the first answers come, and a late core gets placeholders after a moment', async () => {
  const core = answering(new FakeCore());
  await open(core, '#/prompt');
  await waitFor(() => expect(document.querySelector('[data-section=prompt]')).not.toBeNull());
  // Whether today's card ever shows a placeholder.
  let pending = false;
  const watch = new MutationObserver(() => {
    pending ||= !!document.querySelector('[data-today-card] [data-pending]');
  });
  watch.observe(document.body, { subtree: true, childList: true });
  core.delay('get_stats_aggregation', 150);
  act(() => {
    window.location.hash = '#/statistics';
  });
  await act(() => new Promise((r) => setTimeout(r, 50)));
  expect(document.querySelector('[data-section=prompt]')).not.toBeNull();
  await waitFor(() => expect(document.querySelector('[data-today-card]')).not.toBeNull());
  watch.disconnect();
  expect(pending).toBe(false);
  // The section it replaced leaves with no fade (motion removes it once its empty exit is done).
  await waitFor(() => expect(document.querySelector('[data-section=prompt]')).toBeNull());
  expect(document.querySelector('nav [aria-current=page]')?.textContent).toBe('Statistics');

  // A core that does not answer soon: the section shows without its figures rather than wait.
  act(() => root?.unmount());
  document.body.innerHTML = '';
  const late = answering(new FakeCore());
  await open(late, '#/prompt');
  await waitFor(() => expect(document.querySelector('[data-section=prompt]')).not.toBeNull());
  // Its answer comes long after the wait below gives up: the placeholders cannot be its figures.
  late.delay('get_stats_aggregation', 20000);
  act(() => {
    window.location.hash = '#/statistics';
  });
  await waitFor(() => expect(document.querySelector('[data-today-card] [data-pending]')).not.toBeNull());
});

it('keeps the old bars, dimmed, until a new range of the same period answers; a new period starts from empty buckets', async () => {
  const core = answering(new FakeCore());
  await open(core, '#/statistics');

  const plot = () => document.querySelector('[data-bars]')!;
  await waitFor(() => expect(plot().getAttribute('data-bars')).toBe('7'));
  await waitFor(() => expect(plot().className).not.toContain('opacity-50'));
  expect(screen.queryByText('No sessions in this period')).toBeNull();

  // Same period: the week's bars stay, dimmed, while the month is fetched.
  core.delay('get_stats_aggregation', 400);
  fireEvent.click(screen.getByRole('button', { name: '30D' }));
  await waitFor(() => expect(plot().className).toContain('opacity-50'));
  expect(plot().getAttribute('data-bars')).toBe('30');
  expect(screen.queryByText('No sessions in this period')).toBeNull();
  await waitFor(() => expect(plot().className).not.toContain('opacity-50'));

  // Another period: empty buckets, not dimmed and without the overlay, until the answer.
  core.delay('get_stats_aggregation', 400);
  fireEvent.click(screen.getByRole('button', { name: '12M' }));
  await waitFor(() => expect(Number(plot().getAttribute('data-bars'))).toBeGreaterThanOrEqual(12));
  expect(plot().className).not.toContain('opacity-50');
  expect(screen.queryByText('No sessions in this period')).toBeNull();
  expect(screen.getByText('Last 12 months')).toBeTruthy();
  await waitFor(() => expect(document.querySelector('[data-chart-total]')!.textContent).toBe('50%'));
});
