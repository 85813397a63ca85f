// The list of custom visualizations: what each row shows, renaming (trimmed, nothing sent for a
// blank or unchanged name, refusals shown in the row), Escape ending only the rename, and the
// visualization in use that cannot be deleted.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { CustomVisualizationProvider, customVisualizationService, type CustomVisualizationService } from '../../providers/visualizations';
import { CustomVisualizationsDialog, type CustomVisualizationListItem } from './custom-visualizations-dialog';

const items: CustomVisualizationListItem[] = [
  { id: 1, name: 'Aurora', description: 'Soft light', last_error: null },
  { id: 2, name: 'Broken', description: 'never shown', last_error: { kind: 'error', message: 'boom', stack: null } },
  { id: 3, name: 'Plain', description: '', last_error: null },
];

function setup(list = items, over: Partial<CustomVisualizationService> = {}) {
  const service: CustomVisualizationService = {
    ...customVisualizationService,
    rename: vi.fn(() => Promise.resolve({})),
    remove: vi.fn(() => Promise.resolve()),
    ...over,
  };
  const closed = vi.fn();
  function Host() {
    const [open, setOpen] = useState(true);
    return (
      <CustomVisualizationsDialog
        open={open}
        onOpenChange={(next) => {
          if (!next) closed();
          setOpen(next);
        }}
        visualizations={list}
        selectedId={1}
      />
    );
  }
  render(
    <CustomVisualizationProvider service={service}>
      <Host />
    </CustomVisualizationProvider>,
  );
  return { service, closed };
}

const row = (id: number) => document.querySelector(`[data-visualization-id="${id}"]`) as HTMLElement;

describe('custom visualization list', () => {
  it('shows the failure, the description or its absence, and marks the one in use', () => {
    setup();
    expect(row(1).textContent).toContain('Soft light');
    expect(row(1).textContent).toContain('In use');
    expect(row(2).textContent).toContain('Failed on last run');
    expect(row(2).textContent).not.toContain('never shown');
    expect(row(3).textContent).toContain('No description');
    expect(row(3).textContent).not.toContain('In use');
  });

  it('shows the empty state without visualizations', () => {
    setup([]);
    expect(screen.getByText('No custom visualizations.')).toBeTruthy();
  });

  it('renames with the trimmed name and sends nothing for blank or unchanged names', async () => {
    const { service } = setup();
    for (const typed of ['   ', ' Plain ']) {
      fireEvent.click(screen.getByLabelText('Rename Plain'));
      const input = screen.getByLabelText('Name') as HTMLInputElement;
      fireEvent.change(input, { target: { value: typed } });
      fireEvent.keyDown(input, { key: 'Enter' });
      expect(screen.queryByLabelText('Name')).toBeNull();
    }
    expect(service.rename).not.toHaveBeenCalled();

    fireEvent.click(screen.getByLabelText('Rename Plain'));
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: '  Dusk  ' } });
    fireEvent.keyDown(screen.getByLabelText('Name'), { key: 'Enter' });
    expect(service.rename).toHaveBeenCalledWith(3, 'Dusk');
    await waitFor(() => expect(screen.queryByLabelText('Name')).toBeNull());
  });

  it('keeps the rename open and shows the refusal text the core answers', async () => {
    setup(items, { rename: vi.fn(() => Promise.reject('Entity with id 3 not found')) });
    fireEvent.click(screen.getByLabelText('Rename Plain'));
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Gone' } });
    fireEvent.keyDown(screen.getByLabelText('Name'), { key: 'Enter' });
    expect((await screen.findByRole('alert')).textContent).toBe('Entity with id 3 not found');
    expect(screen.getByLabelText('Name')).toBeTruthy();
  });

  it('ends only the rename on Escape; a second Escape closes the dialog', async () => {
    const { service, closed } = setup();
    fireEvent.click(screen.getByLabelText('Rename Aurora'));
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Changed' } });
    await act(async () => {
      fireEvent.keyDown(screen.getByLabelText('Name'), { key: 'Escape' });
    });
    await waitFor(() => expect(screen.queryByLabelText('Name')).toBeNull());
    expect(closed).not.toHaveBeenCalled();
    expect(service.rename).not.toHaveBeenCalled();
    expect(row(1).textContent).toContain('Aurora');

    await act(async () => {
      fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    });
    await waitFor(() => expect(closed).toHaveBeenCalled());
  });

  it('never deletes the visualization in use and confirms before deleting another', async () => {
    const { service } = setup();
    const inUse = screen.getByLabelText('Delete Aurora');
    expect(inUse.getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(inUse);
    expect(screen.queryByText('Cancel')).toBeNull();

    fireEvent.click(screen.getByLabelText('Delete Plain'));
    expect(row(3).textContent).toContain('Delete Plain? This can’t be undone.');
    fireEvent.click(screen.getByText('Delete'));
    expect(service.remove).toHaveBeenCalledWith(3);
    expect(service.remove).toHaveBeenCalledTimes(1);
  });
});
