// The bookmarks panel's form: a new bookmark, at the top or in a folder, and a bookmark edited
// in its row's place. What is typed stays in the form; the tree changes when it is submitted.
import { useEffect, useRef, useState, type FormEvent } from "react";
import type { Bookmark, BookmarkNode } from "../bridge/types";
import { useShell } from "../store/context";
import { activeTabOf } from "../store/store";
import { getTreeNode, isFolder } from "../tree/tree";
import { useBookmarkActions } from "./bookmarkActions";
import { findBookmarkByUrl } from "./model";

export const ADDRESS_PLACEHOLDER = "https://example.com";

interface FormState {
  adding: boolean;
  /** The folder a new bookmark goes into; null for the top level. */
  folderId: string | null;
  /** The bookmark being edited; empty for none. */
  editingId: string;
  title: string;
  url: string;
  description: string;
}

const CLOSED_FORM: FormState = { adding: false, folderId: null, editingId: "", title: "", url: "", description: "" };

const stopPointer = (event: { stopPropagation(): void }) => event.stopPropagation();

function BookmarkForm({
  form,
  setForm,
  heading,
  onSubmit,
  onCancel,
}: {
  form: FormState;
  setForm: (change: (form: FormState) => FormState) => void;
  heading: string;
  onSubmit: () => void;
  onCancel: () => void;
}) {
  const first = useRef<HTMLInputElement | null>(null);
  useEffect(() => first.current?.focus(), []);
  const field = (key: "title" | "url" | "description") => ({
    value: form[key],
    onChange: (event: { target: { value: string } }) => {
      const value = event.target.value;
      setForm((current) => ({ ...current, [key]: value }));
    },
  });
  return (
    <form
      className="bookmark-form"
      onSubmit={(event: FormEvent) => {
        event.preventDefault();
        onSubmit();
      }}
      onKeyDown={(event) => {
        // Keys typed into the form are not the tree's.
        event.stopPropagation();
        if (event.key === "Escape") {
          event.preventDefault();
          onCancel();
        }
      }}
      onPointerDown={stopPointer}
      onClick={stopPointer}
    >
      {heading && <div className="bookmark-form-heading">{heading}</div>}
      <input
        ref={first}
        className="bookmark-field"
        aria-label="Bookmark title"
        placeholder="Name"
        {...field("title")}
      />
      <input
        className="bookmark-field"
        aria-label="Bookmark address"
        placeholder={ADDRESS_PLACEHOLDER}
        {...field("url")}
      />
      <input
        className="bookmark-field"
        aria-label="Bookmark description"
        placeholder="Description"
        {...field("description")}
      />
      <div className="bookmark-form-buttons">
        <button type="submit" className="button-base bookmark-form-button primary">
          {form.adding ? "Add" : "Save"}
        </button>
        <button type="button" className="button-base bookmark-form-button" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </form>
  );
}

/**
 * The form's state and what opens, submits and closes it; `element` is the form to show, above
 * the tree while adding and in the edited row's place while editing. `nodes` is the tree shown;
 * `clearSearch` empties the panel's search, so that the folder a bookmark goes into shows.
 */
export function useBookmarkForm(nodes: readonly BookmarkNode[], clearSearch: () => void) {
  const { store } = useShell();
  const { dispatchBookmarks, showFormStatus } = useBookmarkActions();
  const [form, setFormState] = useState<FormState>(CLOSED_FORM);
  const setForm = (change: (current: FormState) => FormState) => setFormState(change);

  const openBookmarkForm = (folderId: string | null) => {
    if (folderId) {
      dispatchBookmarks({ type: "folderExpanded", id: folderId });
      clearSearch();
    }
    setFormState({ ...CLOSED_FORM, adding: true, folderId });
  };

  const editBookmark = (bookmark: Bookmark) =>
    setFormState({
      adding: false,
      folderId: null,
      editingId: bookmark.id,
      title: bookmark.title,
      url: bookmark.url,
      description: bookmark.description ?? "",
    });

  const closeForm = () => setFormState(CLOSED_FORM);

  const submitForm = () => {
    const url = form.url.trim();
    if (!url) return;
    const state = store.getState();
    const existing = findBookmarkByUrl(state.bookmarks.nodes, url);
    if (existing && (form.adding || existing.id !== form.editingId)) {
      showFormStatus("That address is already bookmarked.");
      return;
    }
    const title = form.title.trim() || url;
    const description = form.description.trim();
    if (form.adding) {
      if (form.folderId) {
        const folder = getTreeNode(state.bookmarks.nodes, form.folderId);
        if (!folder || !isFolder(folder)) {
          showFormStatus("The destination folder no longer exists.");
          return;
        }
      }
      const tab = activeTabOf(state);
      const favicon = tab && tab.url === url ? state.tabImages[tab.id] : undefined;
      const bookmark: Bookmark = {
        id: crypto.randomUUID(),
        type: "bookmark",
        title,
        url,
        description,
        ...(favicon ? { favicon } : {}),
      };
      dispatchBookmarks({ type: "added", node: bookmark, parentId: form.folderId });
    } else if (form.editingId) {
      dispatchBookmarks({ type: "bookmarkEdited", id: form.editingId, title, url, description });
    }
    closeForm();
    showFormStatus("");
  };

  const formHeading = (() => {
    if (!form.adding || !form.folderId) return "";
    const folder = getTreeNode(nodes, form.folderId);
    return `New bookmark in ${folder && folder.type === "folder" ? folder.title : "folder"}`;
  })();

  const element = (
    <BookmarkForm form={form} setForm={setForm} heading={formHeading} onSubmit={submitForm} onCancel={closeForm} />
  );

  return { form, openBookmarkForm, editBookmark, element };
}
