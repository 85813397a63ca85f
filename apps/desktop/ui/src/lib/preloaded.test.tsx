import { act, render, screen } from '@testing-library/react';
import { Suspense } from 'react';
import { describe, expect, test } from 'vitest';
import { preloaded } from './preloaded';

const Hello = ({ name }: { name: string }) => <p>hello {name}</p>;

describe('a component fetched on demand', () => {
  test('once its code is there, its first render shows it, not the fallback', async () => {
    const { load, Component } = preloaded(() => Promise.resolve({ default: Hello }));
    await load();
    render(
      <Suspense fallback={<p>waiting</p>}>
        <Component name="there" />
      </Suspense>,
    );
    expect(screen.getByText('hello there')).toBeTruthy();
    expect(screen.queryByText('waiting')).toBeNull();
  });

  test('rendered before its code is there, it waits in the fallback and then shows', async () => {
    let arrive: (m: { default: typeof Hello }) => void = () => {};
    const { Component } = preloaded(() => new Promise<{ default: typeof Hello }>((r) => (arrive = r)));
    render(
      <Suspense fallback={<p>waiting</p>}>
        <Component name="later" />
      </Suspense>,
    );
    expect(screen.getByText('waiting')).toBeTruthy();
    await act(async () => arrive({ default: Hello }));
    expect(await screen.findByText('hello later')).toBeTruthy();
  });
});
