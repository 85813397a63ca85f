import { describe, expect, it } from 'vitest';
import { builtinPresets } from '../../test/fakeCore';
import { nextPeriodStart, periodStarts, startOfPeriod, weekDays } from './calendar';
import { breakDays, minCompletion, patternConfig } from './records';
import {
  durationText,
  itemTexts,
  longSeconds,
  numberText,
  patternLabel,
  playlistSeconds,
  readSeconds,
  shortSeconds,
  stepValue,
} from './text';

const pattern = (inhale: number, hold_in: number, exhale: number, hold_out: number) => ({ inhale, hold_in, exhale, hold_out });

describe('typed seconds', () => {
  it('accept a unit word and a decimal comma, and nothing else', () => {
    const cases: [string, number | null][] = [
      ['4,5 s', 4.5],
      ['4,5 secs', 4.5],
      ['4 sec.', 4],
      [' 45 ', 45],
      ['45s', 45],
      ['4.', 4],
      ['.5', 0.5],
      ['0', 0],
      ['2 Seconds', 2],
      ['', null],
      ['-1', null],
      ['-2', null],
      ['4 min', null],
      ['1e3', null],
      ['abc', null],
      ['4.5.6', null],
      ['.', null],
    ];
    for (const [text, value] of cases) expect(readSeconds(text), JSON.stringify(text)).toBe(value);
  });

  it('step to the next multiple in the direction, without floating-point residue', () => {
    const cases: [number, 'up' | 'down', number, number][] = [
      [0.1, 'up', 0.1, 0.2],
      [4.3, 'up', 0.5, 4.5],
      [4.3, 'down', 0.5, 4],
      [4, 'up', 0.5, 4.5],
      [0.4, 'down', 0.1, 0.3],
      [0.1, 'down', 0.1, 0],
      [4.1, 'up', 1, 5],
      [0.7, 'up', 0.1, 0.8],
    ];
    for (const [value, direction, step, expected] of cases) {
      expect(stepValue(value, direction, step), `${value} ${direction} ${step}`).toBe(expected);
    }
  });
});

describe('texts', () => {
  it('numbers, seconds and durations', () => {
    expect([4, 4.5, 4.257, 2.25].map(numberText)).toEqual(['4', '4.5', '4.26', '2.25']);
    expect([shortSeconds(0, true), shortSeconds(0), shortSeconds(4.5)]).toEqual(['Off', '0 s', '4.5 s']);
    expect([longSeconds(1), longSeconds(2.25), longSeconds(0, true)]).toEqual(['1 second', '2.25 seconds', 'Off']);
    expect([45, 120, 125, 124.6].map(durationText)).toEqual(['45 s', '2 min', '2 min 5 s', '2 min 5 s']);
  });

  it('patterns and items', () => {
    expect(patternLabel(pattern(4, 7, 8, 0))).toBe('4-7-8');
    expect(patternLabel(pattern(4, 0, 4, 4))).toBe(patternLabel(pattern(4, 4, 4, 0)));
    expect(itemTexts({ kind: 'pattern', pattern: pattern(4, 0, 6.5, 0), rounds: 2 })).toEqual({
      label: '4-6.5',
      description: 'Inhale for 4 sec, Exhale for 6.5 sec',
    });
    expect(itemTexts({ kind: 'countdown', seconds: 8 })).toEqual({
      label: 'Countdown for 8 sec',
      description: 'Get ready to start your session',
    });
    const playlist = {
      id: 1,
      name: 'p',
      description: '',
      sections: [
        { breath_cycle_preset_id: 2, rounds: 3, seq: 0 },
        { breath_cycle_preset_id: 99, rounds: 5, seq: 1 },
      ],
    };
    expect(playlistSeconds(playlist, builtinPresets())).toBe(48);
  });
});

describe('records', () => {
  it('pattern choices keep the countdown and rounds they can', () => {
    const playlist = { Playlist: { playlist_id: 3, countdown_seconds: 10 } };
    expect(patternConfig.forPreset(playlist, 4)).toEqual({ Static: { preset_id: 4, countdown_seconds: 10, rounds: 8 } });
    const fixed = { Static: { preset_id: 1, countdown_seconds: 5, rounds: 12 } };
    expect(patternConfig.forPreset(fixed, 2)).toEqual({ Static: { preset_id: 2, countdown_seconds: 5, rounds: 12 } });
    expect(patternConfig.forPlaylist(fixed, 7)).toEqual({ Playlist: { playlist_id: 7, countdown_seconds: 5 } });
    expect(patternConfig.countdownSeconds(playlist)).toBe(10);
  });

  it('kinds and their defaults', () => {
    expect(minCompletion.kind({ CompletionRate: 0.5 })).toBe('CompletionRate');
    expect(minCompletion.kind({ MinSessionCount: 2 })).toBe('MinSessionCount');
    expect(breakDays.defaultFor('FixedRestDays')).toEqual({ FixedRestDays: { rest_days: ['Sat', 'Sun'] } });
  });
});

describe('calendar', () => {
  it('weeks start on Monday; periods start in UTC fields', () => {
    const days = weekDays(new Date(2026, 11, 17, 15)); // a Thursday
    expect(days.map((d) => d.getDate())).toEqual([14, 15, 16, 17, 18, 19, 20]);
    const sunday = new Date('2026-12-20T00:00:00Z');
    expect(startOfPeriod(sunday, 'Week').toISOString()).toBe('2026-12-14T00:00:00.000Z');
    expect(startOfPeriod(sunday, 'Month').toISOString()).toBe('2026-12-01T00:00:00.000Z');
    expect(nextPeriodStart(new Date('2026-12-01T00:00:00Z'), 'Month').toISOString()).toBe('2027-01-01T00:00:00.000Z');
    expect(periodStarts(new Date('2026-11-15T00:00:00Z'), new Date('2027-01-02T00:00:00Z'), 'Month').map((d) => d.toISOString())).toEqual([
      '2026-11-01T00:00:00.000Z',
      '2026-12-01T00:00:00.000Z',
      '2027-01-01T00:00:00.000Z',
    ]);
  });
});
