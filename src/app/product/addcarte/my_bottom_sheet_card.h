#pragma once

#include "product/addcarte/menu_categories.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The sheet that adds one item (a dish, a drink, a service) to the menu
// card: stored in the products box first, then sent, or queued when the
// server does not confirm it.
class MyBottomSheetCard : public QWidget
{
    Q_OBJECT
public:
    explicit MyBottomSheetCard(QWidget *parent = nullptr);

    QString itemId() const { return m_itemId; }
    QString kind() const { return m_kind; }
    void setKind(const QString &kind);
    const MenuCategories::State &categories() const { return m_categories; }
    bool isBusy() const { return m_busy; }
    // The picture chosen in the photo sheet, sent with the item.
    std::optional<QString> photoPath() const { return m_photoPath; }

    void submit();
    void chooseCategory(const QString &label);
    void chooseSousCategory(const QString &label);
    void loadCategories(std::function<void()> done = {});
    void loadSousCategories(std::function<void()> done = {});
    void addCategorie(const QString &name, std::function<void()> done);
    void addSousCategorie(const QString &name, std::function<void()> done);

    // The price reads as a typed amount ("1500", "1 500"; 0 allowed).
    static bool isValidPrice(const QString &text);

signals:
    // The item was stored and sent or queued; the sheet closes.
    void finished();

private:
    void addProduct(const QString &nom, const QString &prix);
    void createCategory(bool sous, const QString &name, std::function<void()> done);
    void refreshCategoryFields();
    void showCategoryDialog(bool sous);
    void close();
    void openPhotoSheet();
    void setPhotoPath(const std::optional<QString> &path);

    QString m_itemId;
    QString m_kind = QStringLiteral("Produit");
    MenuCategories::State m_categories;
    bool m_busy = false;
    bool m_filling = false;

    QPushButton *m_kindProduit = nullptr;
    QPushButton *m_kindService = nullptr;
    QComboBox *m_category = nullptr;
    QComboBox *m_sousCategory = nullptr;
    QLineEdit *m_nom = nullptr;
    QLineEdit *m_prix = nullptr;
    QLabel *m_nomError = nullptr;
    QLabel *m_prixError = nullptr;
    QPushButton *m_submit = nullptr;
    QPushButton *m_picture = nullptr;
    std::optional<QString> m_photoPath;
};
