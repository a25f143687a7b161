// The sender groups that decide who may address an agent: stored here, enforced by the backend.
import { create } from 'zustand';
import {
  ANYONE_GROUP_ID,
  deleteSenderGroup,
  listSenderGroups,
  replaceSenderGroupRows,
  saveSenderGroup,
  type SenderGroup,
  type SenderGroupInput,
  type SenderGroupMember,
} from '../../data/sender-groups';
import { pushSenderGroupPolicy } from '../../security';
import { newGroupId, normalizeGroupId } from './sender-group-ids';

export const ANYONE_GROUP_NAME = 'Anyone';

export interface SenderGroupsState {
  groups: SenderGroup[];
  loadSenderGroups(): Promise<void>;
  addSenderGroup(input: { name: string; members: SenderGroupMember[] }): Promise<SenderGroup>;
  updateSenderGroup(group: SenderGroupInput): Promise<void>;
  removeSenderGroup(id: string): Promise<void>;
  /** Keeps the built-in group and exactly the given ones; refused while a dropped one is in use. */
  replaceSenderGroups(groups: readonly SenderGroupInput[]): Promise<void>;
  syncSenderGroupPolicy(): Promise<void>;
}

async function ensureBuiltinGroup(): Promise<void> {
  const anyone = (await listSenderGroups()).find((group) => group.id === ANYONE_GROUP_ID);
  if (anyone?.name === ANYONE_GROUP_NAME && anyone.builtin) return;
  await saveSenderGroup({ id: ANYONE_GROUP_ID, name: ANYONE_GROUP_NAME, builtin: true, members: [] });
}

export const useSenderGroupsStore = create<SenderGroupsState>((set, get) => {
  const changed = async () => {
    await get().loadSenderGroups();
    await get().syncSenderGroupPolicy();
  };
  return {
    groups: [],

    async loadSenderGroups() {
      await ensureBuiltinGroup();
      const groups = (await listSenderGroups()).map((group) => ({
        ...group,
        id: group.builtin ? group.id : normalizeGroupId(group.id),
      }));
      set({ groups });
    },

    async addSenderGroup(input) {
      const id = newGroupId(input.name, get().groups.map((group) => group.id));
      const group = { id, name: input.name.trim() || null, builtin: false, members: input.members };
      await saveSenderGroup(group);
      await changed();
      return get().groups.find((candidate) => candidate.id === id)!;
    },

    async updateSenderGroup(group) {
      await saveSenderGroup(group);
      await changed();
    },

    async removeSenderGroup(id) {
      await deleteSenderGroup(id);
      await changed();
    },

    async replaceSenderGroups(groups) {
      await replaceSenderGroupRows(groups);
      await changed();
    },

    async syncSenderGroupPolicy() {
      await pushSenderGroupPolicy(get().groups);
    },
  };
});
