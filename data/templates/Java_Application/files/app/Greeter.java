package app;

/** Builds greetings; an example of a second class in the same package. */
public class Greeter {
    private final String salutation;
    private int count;

    public Greeter(String salutation) {
        this.salutation = salutation;
    }

    /** "Hello, name!"; an empty name is greeted as "stranger". */
    public String greet(String name) {
        count++;
        return salutation + ", " + (name.isEmpty() ? "stranger" : name) + "!";
    }

    /** How many greetings this object has made. */
    public int getCount() {
        return count;
    }
}
