// The sender groups a route admits: its label over one check box per group.
import type { SenderGroup } from '../../data/sender-groups';
import { senderGroupName, senderGroupsLabel } from './sender-group-picker';

export function SenderGroupPicker(props: {
  /** The groups offered. */
  groups: readonly SenderGroup[];
  /** Every group there is, for the label. */
  allGroups: readonly SenderGroup[];
  selected: readonly string[];
  onToggle(id: string): void;
}) {
  return (
    <div className="sender-group-picker">
      {props.selected.length > 0 && (
        <p className="sender-group-picker__label">
          {senderGroupsLabel(props.selected, props.allGroups)}
        </p>
      )}
      {props.groups.map((group) => (
        <label key={group.id}>
          <input
            type="checkbox"
            checked={props.selected.includes(group.id)}
            onChange={() => props.onToggle(group.id)}
          />
          {senderGroupName(group)}
        </label>
      ))}
    </div>
  );
}
