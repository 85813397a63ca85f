import { render } from '@testing-library/react';
import { easeOut as libraryEaseOut } from 'motion';
import { describe, expect, test, vi } from 'vitest';
import { AnimatedNumber } from '../components/visualization/animated-number';
import { easeOut } from './useSwap';

describe('a swap drawn by the renders around it', () => {
  test('the counter swaps only as far as the time of each drawing, and runs nothing between drawings', () => {
    let now = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    const raf = vi.spyOn(window, 'requestAnimationFrame');
    const { container, rerender } = render(<AnimatedNumber value={5} />);
    const spans = () => [...container.querySelectorAll<HTMLElement>('span > span')].map((s) => [s.textContent, s.style.opacity]);
    // The first value shows at once.
    expect(spans()).toEqual([['5', '']]);
    now = 1000;
    rerender(<AnimatedNumber value={4} />);
    expect(spans()).toEqual([
      ['5', '1'],
      ['4', '0'],
    ]);
    // Not drawn again: it stays where the last drawing left it, with no frame of its own asked for.
    expect(raf).not.toHaveBeenCalled();
    now = 1150;
    rerender(<AnimatedNumber value={4} />);
    const half = easeOut(0.5);
    expect(spans().map(([text, opacity]) => [text, Number(opacity)])).toEqual([
      ['5', 1 - half],
      ['4', half],
    ]);
    now = 1300;
    rerender(<AnimatedNumber value={4} />);
    expect(spans()).toEqual([['4', '']]);
  });

  test('easeOut is the motion library ease-out curve', () => {
    for (let i = 0; i <= 20; i++) expect(easeOut(i / 20)).toBeCloseTo(libraryEaseOut(i / 20), 4);
  });
});
