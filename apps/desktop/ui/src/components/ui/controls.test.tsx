import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Button } from './button';
import { Dialog, DialogContent, DialogTitle } from './layers';
import { PhaseDurationField } from './phase-duration-field';
import { ringColor } from './progress-ring';
import { digitCells } from './rolling-number';
import { ValueSlider } from './value-slider';

afterEach(() => {
  vi.useRealTimers();
});

describe('display controls', () => {
  it('ring colours: a gradient mixes its neighbours, steps take the last one reached', () => {
    expect(ringColor(75, { gradient: ['a', 'b', 'c'] })).toBe('color-mix(in oklch, c 50.00%, b)');
    expect(ringColor(50, { gradient: ['a', 'b', 'c'] })).toBe('b');
    expect(ringColor(40, { gradient: ['only'] })).toBe('only');
    const steps = {
      steps: [
        { from: 100, color: 'green' },
        { from: 0, color: 'var(--color-primary)' },
      ],
    };
    expect(ringColor(100, steps)).toBe('green');
    expect(ringColor(99.9, steps)).toBe('var(--color-primary)');
    expect(ringColor(-5, { steps: [{ from: 10, color: 'x' }] })).toBe('x');
  });

  it('rolling number cells are padded and keyed from the units', () => {
    expect(digitCells(7, 2)).toEqual(['7', '0']);
    expect(digitCells(10)).toEqual(['0', '1']);
    expect(digitCells(9)).toEqual(['9']);
    expect(digitCells(-12)).toEqual(['2', '1']);
  });

  it('a disabled glass button fades its two layers, not itself', () => {
    render(
      <Button variant="glass" disabled>
        Start
      </Button>,
    );
    const button = screen.getByRole('button');
    expect(button.className).toContain('disabled:opacity-100');
    expect(button.querySelector('[data-slot="glass-panel"]')!.className).toContain('opacity-50');
    expect(screen.getByText('Start').className).toContain('opacity-50');
  });
});

function Controlled(props: { initial: number; allowOff?: boolean; onChange?: (v: number) => void }) {
  const [value, setValue] = useState(props.initial);
  return (
    <PhaseDurationField
      label="Inhale"
      value={value}
      allowOff={props.allowOff}
      onValueChange={(v) => {
        props.onChange?.(v);
        setValue(v);
      }}
    />
  );
}

describe('value editors', () => {
  it('a slider with allowed 8 to 17 goes to 8 on Home and 17 on End', () => {
    const changes: number[] = [];
    render(<ValueSlider label="Hours" value={12} min={0} max={24} allowedMin={8} allowedMax={17} onValueChange={(v) => changes.push(v)} />);
    const slider = screen.getByRole('slider', { name: 'Hours' });
    expect(slider.getAttribute('aria-valuemin')).toBe('8');
    expect(slider.getAttribute('aria-valuemax')).toBe('17');
    fireEvent.keyDown(slider, { key: 'Home' });
    fireEvent.keyDown(slider, { key: 'End' });
    fireEvent.keyDown(slider, { key: 'a' });
    expect(changes).toEqual([8, 17]);
  });

  it('quick key presses each step, also while the parent has yet to pass the new value down', () => {
    vi.useFakeTimers();
    function Late() {
      const [value, setValue] = useState(12);
      return <ValueSlider label="To" value={value} min={0} max={24} onValueChange={(v) => setTimeout(() => setValue(v), 50)} />;
    }
    render(<Late />);
    const slider = screen.getByRole('slider', { name: 'To' });
    for (let i = 0; i < 3; i++) fireEvent.keyDown(slider, { key: 'ArrowLeft' });
    act(() => vi.runAllTimers());
    expect(slider.getAttribute('aria-valuenow')).toBe('9');
    fireEvent.keyDown(slider, { key: 'ArrowRight' });
    act(() => vi.runAllTimers());
    expect(slider.getAttribute('aria-valuenow')).toBe('10');
  });

  it('the phase field reads typed values, clamps to its limit and shakes on nonsense', () => {
    const changes: number[] = [];
    render(<Controlled initial={4} onChange={(v) => changes.push(v)} />);
    const type = (text: string, key = 'Enter') => {
      fireEvent.click(screen.getByRole('button', { name: /Type a value/ }));
      const input = screen.getByRole('textbox', { name: 'Inhale in seconds' });
      fireEvent.change(input, { target: { value: text } });
      fireEvent.keyDown(input, { key });
    };
    type('200');
    type('4,5 secs');
    type('abc');
    type('1e3');
    type('-2');
    expect(changes).toEqual([127, 4.5]);
    expect(screen.getByRole('button', { name: 'Inhale, 4.5 seconds. Type a value' })).toBeTruthy();
  });

  it('steps to the next tenth, and to Off when it may be off', () => {
    const changes: number[] = [];
    render(<Controlled initial={0.1} allowOff onChange={(v) => changes.push(v)} />);
    fireEvent.click(screen.getByRole('button', { name: 'Decrease Inhale' }), { detail: 0 });
    expect(changes).toEqual([0]);
    expect((screen.getByRole('button', { name: 'Decrease Inhale' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole('button', { name: 'Inhale, Off. Type a value' })).toBeTruthy();
  });

  it('holding Increase steps at once, every 100 ms from 500 ms, and by whole seconds from 1.5 s', () => {
    vi.useFakeTimers();
    const changes: number[] = [];
    render(<Controlled initial={4} onChange={(v) => changes.push(v)} />);
    const increase = screen.getByRole('button', { name: 'Increase Inhale' });
    fireEvent.pointerDown(increase, { button: 0, pointerId: 1 });
    expect(changes).toEqual([4.1]);
    act(() => vi.advanceTimersByTime(499));
    expect(changes).toEqual([4.1]);
    act(() => vi.advanceTimersByTime(1));
    expect(changes).toEqual([4.1, 4.2]);
    act(() => vi.advanceTimersByTime(900)); // to 1,400 ms
    expect(changes.at(-1)).toBe(5.1);
    act(() => vi.advanceTimersByTime(200)); // 1,500 and 1,600 ms: whole seconds
    expect(changes.slice(-2)).toEqual([6, 7]);
    fireEvent.pointerUp(increase, { pointerId: 1 });
    act(() => vi.advanceTimersByTime(500));
    expect(changes.at(-1)).toBe(7);
  });

  it('Escape in the typed value leaves a surrounding dialog open', () => {
    const changes: boolean[] = [];
    render(
      <Dialog open onOpenChange={(open) => changes.push(open)}>
        <DialogContent>
          <DialogTitle>Edit</DialogTitle>
          <Controlled initial={4} />
        </DialogContent>
      </Dialog>,
    );
    fireEvent.click(screen.getByRole('button', { name: /Type a value/ }));
    const input = screen.getByRole('textbox', { name: 'Inhale in seconds' });
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(changes).toEqual([]);
    expect(screen.queryByRole('textbox', { name: 'Inhale in seconds' })).toBeNull();
    expect(screen.getByRole('dialog')).toBeTruthy();
  });
});

describe('slider warnings', () => {
  it('take their own room under the track instead of lying over the next control', () => {
    const { container } = render(
      <div>
        <ValueSlider label="From" value={9} min={0} max={24} onValueChange={() => {}} warning={{ side: 'end', message: 'Short window' }} />
        <ValueSlider label="To" value={12} min={0} max={24} onValueChange={() => {}} />
      </div>,
    );
    const tab = screen.getByText('Short window');
    // In the flow of the slider's column, nothing positioned out of it on the way up.
    for (let el: HTMLElement | null = tab; el && el !== container; el = el.parentElement) {
      expect(el.className).not.toMatch(/\babsolute\b/);
    }
    expect(tab.closest('[data-slider-warning]')!.className).toMatch(/justify-end/);
    const track = screen.getByRole('slider', { name: 'From' });
    expect(track.compareDocumentPosition(tab) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(track.getAttribute('aria-describedby')).toBe(tab.closest('[aria-live]')!.id);
  });
});
