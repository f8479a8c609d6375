#pragma once
// The seven pages of the "Preferences" sheet. Every control has an object
// name, so the sheet's callers and tests reach them without these classes'
// members.
#include <string>

#include "quick/session_client.h"
#include "ui/options_page.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;

namespace qm::ui {

// "Algorithms": the cipher and its mode (the MODE setting).
class CDlgAlgorithms : public OptionsPageTab {
  Q_OBJECT
 public:
  CDlgAlgorithms();
  void Write() override;

 protected:
  void Load() override;

 private:
  void ShowCaution();
  QButtonGroup* m_algorithms;
  QButtonGroup* m_modes;
  QLabel* m_caution;
};

// "Encryption": archive, wipe, subfolders and the default output folder.
class DialogMethods : public OptionsPageTab {
  Q_OBJECT
 public:
  DialogMethods();
  bool Validate() override;
  void Write() override;

 protected:
  void Load() override;

 private:
  void FolderChosen(bool userFolder);
  void Browse();
  void WipeClicked(bool checked);
  QCheckBox* m_archive;
  QCheckBox* m_wipe;
  QCheckBox* m_recursive;
  QRadioButton* m_current;
  QRadioButton* m_user;
  QLineEdit* m_folder;
  QPushButton* m_browse;
  std::string m_storedFolder;
};

// "General": rounds, replacing, compression, time stamps, archive entries.
class DialogAdvanced : public OptionsPageTab {
  Q_OBJECT
 public:
  DialogAdvanced();
  bool Validate() override;
  void Write() override;

 protected:
  void Load() override;

 private:
  QSpinBox* m_wipeRounds;
  QSpinBox* m_mashRounds;
  QCheckBox* m_overwrite;
  QButtonGroup* m_compress;
  QCheckBox* m_restoreTime;
  QButtonGroup* m_fileExists;
};

// "Paths": the two key ring files and the secret keys folder.
class CDlgPaths : public OptionsPageTab {
  Q_OBJECT
 public:
  CDlgPaths();
  bool Validate() override;
  // Creates missing key ring files and offers to copy the previous ones.
  bool Prepare() override;
  void Write() override;

 protected:
  void Load() override;

 private:
  void BrowseRing(bool isPrivate);
  void BrowseFolder();
  bool PrepareRing(QLineEdit* edit, std::string& previous, bool isPrivate);
  QLineEdit* m_public;
  QLineEdit* m_private;
  QLineEdit* m_keyFolder;
  std::string m_previousPublic;
  std::string m_previousPrivate;
};

// "Quick Encrypt": the key policy, the key files' naming and the
// destinations, which its own dialog edits.
class CDlgQuickEncrypt : public OptionsPageTab {
  Q_OBJECT
 public:
  CDlgQuickEncrypt();
  void Write() override;

 protected:
  void Load() override;

 private:
  void SessionToggled();
  void EditDestinations();
  void LoadList();
  QCheckBox* m_newKey;
  QRadioButton* m_namingOriginal;
  QRadioButton* m_namingTime;
  QCheckBox* m_session;
  QTreeWidget* m_list;
};

// "Session": the session key or passphrase the session key manager holds.
class CDlgSession : public OptionsPageTab {
  Q_OBJECT
 public:
  CDlgSession();
  bool Validate() override;
  // Hands the secret and time-out to the manager, or asks it to end.
  void Write() override;
  // The chosen option: 0 none, 1 key, 2 passphrase.
  uint8_t Option() const;

 protected:
  void Load() override;

 private:
  void OptionChosen();
  void SetSecret();
  QButtonGroup* m_option;
  QPushButton* m_set;
  QSpinBox* m_minutes;
  quick::KeyInfoBlock m_block;
  uint8_t m_blockOption = 0;  // which option m_block was set for
};

// "Interface": the file managers' menus and masking passphrases.
class CPrefDlgInterface : public OptionsPageTab {
  Q_OBJECT
 public:
  CPrefDlgInterface();
  void Write() override;

 protected:
  void Load() override;

 private:
  QCheckBox* m_quickMenu;
  QCheckBox* m_productMenu;
  QCheckBox* m_obscure;
};

}  // namespace qm::ui
